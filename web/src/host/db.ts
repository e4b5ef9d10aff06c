// The event database in the host: the store's backend inside the app.
import { invoke } from './bridge';
import type { CalendarEvent } from '../model/store';

/** What the last load found besides the records. */
export interface LoadReport {
  /** Rows the database keeps but could not hand over (not a record). */
  unreadable: number;
  /** Name of a damaged database file that the host renamed before starting a new one. */
  movedAside: string | null;
  /** Whether the list kept in local storage before the database has been taken over. */
  migrated: boolean;
}

interface Loaded extends LoadReport {
  events: unknown[];
}

export let lastLoad: LoadReport = { unreadable: 0, movedAside: null, migrated: true };

/** Every stored record, untrusted, in list order. */
export async function load(): Promise<unknown[]> {
  const loaded = await invoke<Loaded>('store.load');
  if (!loaded || !Array.isArray(loaded.events)) throw new Error('store.load: no list');
  lastLoad = { unreadable: Number(loaded.unreadable) || 0, movedAside: typeof loaded.movedAside === 'string' ? loaded.movedAside : null, migrated: loaded.migrated === true };
  return loaded.events;
}

/**
 * One transaction. A record new to the list is placed after its neighbour in `all` (so an undone
 * deletion returns to its place); records already stored keep theirs. Resolves once on disk.
 */
export async function commit(put: readonly CalendarEvent[], removed: readonly string[], all: readonly CalendarEvent[], migrated = false): Promise<void> {
  const index = new Map<string, number>();
  if (put.length > 8) all.forEach((e, i) => index.set(e.id, i));
  const at = (id: string) => (put.length > 8 ? index.get(id) : all.findIndex((e) => e.id === id)) ?? -1;
  // In list order, so a run of new records is placed one after another.
  const placed = put.map((e) => ({ e, i: at(e.id) })).sort((a, b) => a.i - b.i);
  await invoke('store.commit', {
    put: placed.map((p) => p.e),
    after: placed.map((p) => (p.i > 0 ? all[p.i - 1].id : p.i === 0 ? null : all[all.length - 1]?.id ?? null)),
    removed,
    ...(migrated ? { migrated } : {}),
  });
}

/** Replaces everything in one transaction (restore, or taking over the old list). */
export async function replaceAll(all: readonly CalendarEvent[], migrated = false): Promise<void> {
  await invoke('store.replaceAll', { events: all, ...(migrated ? { migrated } : {}) });
}
