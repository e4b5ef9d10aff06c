// Two-way sync as a three-way comparison: for each item, what the server holds now,
// what the last sync saw (href + entity tag), and whether the local copy changed since.

export interface SyncedState {
  /** Entity tag of the server's version the local copy was last made equal to. */
  etag: string;
}

export interface LocalState {
  /** Changed here since the last sync (or never sent). */
  changed: boolean;
  /** Deleted here; still to be deleted on the server. */
  deleted: boolean;
}

export type Action =
  | 'none'
  /** Take the server's version. */
  | 'pull'
  /** Send the local version (If-Match the synced tag, or If-None-Match for a new item). */
  | 'push'
  /** Delete on the server (If-Match the synced tag). */
  | 'deleteRemote'
  /** Remove the local copy: the server deleted it and nothing changed here. */
  | 'deleteLocal'
  /** Both sides changed: the server's version wins, the local one is kept as a visible copy. */
  | 'conflict'
  /** Forget the item everywhere: deleted on both sides. */
  | 'forget'
  /** Deleted on the server but changed here: send the local version again as a new item. */
  | 'recreate';

/**
 * The action for one item. `remote` is the server's tag now (undefined: not on the server),
 * `synced` what the last sync saw (undefined: never synced), `local` the local copy (undefined: none).
 */
export function decide(remote: string | undefined, synced: SyncedState | undefined, local: LocalState | undefined): Action {
  const changedThere = remote !== undefined && remote !== synced?.etag;
  if (!synced) {
    if (remote !== undefined) return local?.changed ? 'conflict' : 'pull';
    return local && !local.deleted ? 'push' : 'forget';
  }
  if (remote === undefined) {
    if (!local || local.deleted) return 'forget';
    return local.changed ? 'recreate' : 'deleteLocal';
  }
  if (!local) return changedThere ? 'pull' : 'none';
  if (local.deleted) return changedThere ? 'pull' : 'deleteRemote';
  if (local.changed) return changedThere ? 'conflict' : 'push';
  return changedThere ? 'pull' : 'none';
}
