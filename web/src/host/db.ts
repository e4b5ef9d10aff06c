// The event database in the host: the store's backend inside the app.
import { invoke } from './bridge';
import { noteFailure, type CalendarEvent, type EventBackend, type SyncRows } from '../model/store';

/** What the last load found besides the records. */
export interface LoadReport {
  /** Rows the database keeps but could not hand over (not a record). */
  unreadable: number;
  /** Name of a damaged database file that the host renamed before starting a new one. */
  movedAside: string | null;
  /** Whether the list kept in local storage before the database has been taken over. */
  migrated: boolean;
  /** The database could not be opened: nothing can be saved in this run. */
  failed?: boolean;
  /** The database can be read but not written (its folder is read-only): nothing can be saved. */
  readOnly?: boolean;
}

interface Loaded extends LoadReport {
  events: unknown[];
  /** Only the records of the days asked for. */
  partial?: boolean;
}

export let lastLoad: LoadReport = { unreadable: 0, movedAside: null, migrated: true };

/** Why a write failed, as the host classes it (the class leads its message: "full: ..."). */
export type SaveError = 'full' | 'readonly' | 'locked' | 'corrupt' | 'other';

/** The host's rejection with its class as `reason`. */
function classified(err: unknown): Error & { reason: SaveError } {
  const error = (err instanceof Error ? err : new Error(String(err))) as Error & { reason: SaveError };
  const match = /^(full|readonly|locked|corrupt): /.exec(error.message);
  error.reason = match ? (match[1] as SaveError) : 'other';
  return error;
}

/** A store or backup call whose failure carries its class. */
async function call<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (err) {
    throw classified(err);
  }
}

let onBackupFailed: (() => void) | undefined;

/** `fn` runs when a change's answer says the last automatic backup failed (the host says so once per failure). */
export function whenBackupFails(fn: () => void): void {
  onBackupFailed = fn;
}

function heard(answer: unknown): void {
  if (answer && typeof answer === 'object' && (answer as { backupFailed?: unknown }).backupFailed) onBackupFailed?.();
}

/**
 * Every stored record, untrusted, in list order; or, given days, those drawn on them (`partial`
 * unless the host read every record all the same).
 */
export async function load(days?: { from: string; to: string }): Promise<{ events: unknown[]; partial: boolean }> {
  const loaded = await call<Loaded>('store.load', days);
  if (!loaded || !Array.isArray(loaded.events)) throw new Error('store.load: no list');
  const partial = loaded.partial === true;
  lastLoad = {
    // Counted over every row only when every row was read.
    unreadable: partial ? lastLoad.unreadable : Number(loaded.unreadable) || 0,
    movedAside: typeof loaded.movedAside === 'string' ? loaded.movedAside : lastLoad.movedAside,
    migrated: loaded.migrated === true,
    readOnly: loaded.readOnly === true,
  };
  return { events: loaded.events, partial };
}

/**
 * One transaction. A record new to the list is placed after its neighbour in `all` (so an undone
 * deletion returns to its place); records already stored keep theirs. Resolves once on disk.
 */
export async function commit(
  put: readonly CalendarEvent[],
  removed: readonly string[],
  all: readonly CalendarEvent[],
  { migrated = false, backup = false, sync }: { migrated?: boolean; backup?: boolean; sync?: SyncRows } = {},
): Promise<void> {
  const index = new Map<string, number>();
  if (put.length > 8) all.forEach((e, i) => index.set(e.id, i));
  const at = (id: string) => (put.length > 8 ? index.get(id) : all.findIndex((e) => e.id === id)) ?? -1;
  // In list order, so a run of new records is placed one after another.
  const placed = put.map((e) => ({ e, i: at(e.id) })).sort((a, b) => a.i - b.i);
  const answer = await call('store.commit', {
    put: placed.map((p) => p.e),
    after: placed.map((p) => (p.i > 0 ? all[p.i - 1].id : p.i === 0 ? null : all[all.length - 1]?.id ?? null)),
    removed,
    ...(migrated ? { migrated } : {}),
    ...(backup ? { backup } : {}),
    ...(sync ? { sync } : {}),
  });
  heard(answer);
}

/** The sync bookkeeping rows kept beside the records. */
export async function loadSyncRows(): Promise<unknown[]> {
  const rows = await call<unknown[]>('sync.load');
  return Array.isArray(rows) ? rows : [];
}

/** Replaces everything in one transaction (restore, or taking over the old list). */
export async function replaceAll(all: readonly CalendarEvent[], { migrated = false, backup = false } = {}): Promise<void> {
  heard(await call('store.replaceAll', { events: all, ...(migrated ? { migrated } : {}), ...(backup ? { backup } : {}) }));
}

/** One automatic backup: its id (given by the host), when it was taken and how many events it holds. */
export interface Backup {
  id: string;
  time: number;
  count: number;
}

/** Where the database lives and its backups, newest first. */
export interface BackupList {
  database: string;
  folder: string;
  backups: Backup[];
  /** When the last automatic backup failed, if none has succeeded since. */
  failedAt: number | null;
}

export async function listBackups(): Promise<BackupList> {
  const list = await call<Omit<BackupList, 'failedAt'> & { failed?: { time?: unknown } | null }>('backup.list');
  const backups = Array.isArray(list?.backups) ? list.backups : [];
  return {
    database: String(list?.database ?? ''),
    folder: String(list?.folder ?? ''),
    backups: backups.filter((b) => typeof b?.id === 'string' && Number.isFinite(b.time) && Number.isFinite(b.count)),
    failedAt: Number.isFinite(list?.failed?.time) ? Number(list.failed!.time) : null,
  };
}

/** A backup of the list as it is now: its id, null when there was nothing new to keep, false on failure (the store's error says why). */
export async function createBackup(): Promise<string | null | false> {
  try {
    return await call<string | null>('backup.create');
  } catch (err) {
    noteFailure(err);
    return false;
  }
}

/** The backup's file text (the export format). */
export const readBackup = (id: string) => call<string>('backup.read', { id });

/** Where the page kept its events before the database; read once, never written or removed. */
const LEGACY_KEY = 'cal.events';

function legacyRecords(): CalendarEvent[] {
  let stored: unknown;
  try {
    stored = JSON.parse(localStorage.getItem(LEGACY_KEY) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  // The database takes records with an id only; the rest stays in the old key.
  const seen = new Set<string>();
  return stored.filter((r): r is CalendarEvent => {
    const id = r && typeof r === 'object' && !Array.isArray(r) ? (r as { id?: unknown }).id : undefined;
    if (typeof id !== 'string' || id === '' || id.length > 256 || seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/**
 * Every stored record, or those drawn on `days` once the old list has been taken over. The first
 * load of this version takes over the list kept in local storage: every record not yet in the
 * database is added, in one transaction that also records the take-over; the old key is left as
 * it was, a fallback copy. The take-over needs every record, so that load reads them all.
 */
async function loadTakingOver(days?: { from: string; to: string }): Promise<{ records: unknown[]; whole: boolean }> {
  let stored: unknown[];
  try {
    const loaded = await load(days);
    if (loaded.partial && lastLoad.migrated) return { records: loaded.events, whole: false };
    stored = loaded.partial ? (await load()).events : loaded.events;
  } catch (err) {
    lastLoad = { unreadable: 0, movedAside: null, migrated: false, failed: true };
    throw err;
  }
  if (lastLoad.migrated) return { records: stored, whole: true };
  const known = new Set(stored.map((r) => (r as { id?: unknown })?.id));
  const missing = legacyRecords().filter((r) => !known.has(r.id));
  try {
    if (stored.length === 0) await replaceAll(missing, { migrated: true });
    else await commit(missing, [], [...(stored as CalendarEvent[]), ...missing], { migrated: true });
    lastLoad.migrated = true;
  } catch (err) {
    // Shown all the same; the next start tries the take-over again.
    console.warn('store take-over', err);
  }
  return { records: [...stored, ...missing], whole: true };
}

/** The store's backend inside the app. */
export const hostBackend: EventBackend = {
  load: async () => (await loadTakingOver()).records,
  loadDays: (from, to) => loadTakingOver({ from, to }),
  commit: (put, removed, all, options) => commit(put, removed, all, options),
  replaceAll: (all, options) => replaceAll(all, options),
};
