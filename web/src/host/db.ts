// The event database in the host: the store's backend inside the app.
import { invoke } from './bridge';
import type { CalendarEvent, EventBackend } from '../model/store';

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
 * The store's backend inside the app. The first load of this version takes over the list kept
 * in local storage: every record not yet in the database is added, in one transaction that also
 * records the take-over; the old key is left as it was, a fallback copy.
 */
export const hostBackend: EventBackend = {
  async load() {
    let stored: unknown[];
    try {
      stored = await load();
    } catch (err) {
      lastLoad = { unreadable: 0, movedAside: null, migrated: false, failed: true };
      throw err;
    }
    if (lastLoad.migrated) return stored;
    const known = new Set(stored.map((r) => (r as { id?: unknown })?.id));
    const missing = legacyRecords().filter((r) => !known.has(r.id));
    try {
      if (stored.length === 0) await replaceAll(missing, true);
      else await commit(missing, [], [...(stored as CalendarEvent[]), ...missing], true);
      lastLoad.migrated = true;
    } catch (err) {
      // Shown all the same; the next start tries the take-over again.
      console.warn('store take-over', err);
    }
    return [...stored, ...missing];
  },
  commit: (put, removed, all) => commit(put, removed, all),
  replaceAll: (all) => replaceAll(all),
};
