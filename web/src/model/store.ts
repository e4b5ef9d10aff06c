import { addDays, dateKey, dayDiff, minutesOf, pad2, parseDateKey, type DateKey, type TimeOfDay } from './dates';
import { cleanNewMembers, newMemberNames, ruleMemberNames, type NewMembers } from './rules';

export type { RepeatRule } from './rules';

/** One event or one repeating series. Members are declared in their stored order; the optional ones are present only when used. */
export interface CalendarEvent extends NewMembers {
  id: string;
  title: string;
  loc: string;
  desc: string;
  date: DateKey;
  allDay: boolean;
  start: TimeOfDay;
  end: TimeOfDay;
  color: string;
  repeat: string;
  remind: number;
}

export type EventFields = Omit<CalendarEvent, 'id'>;

export const eventColors = ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'] as const;

const EVENTS_KEY = 'cal.events';

/** The eleven members every record has, in their stored order. */
export const baseMembers = ['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind'] as const;

/**
 * Doubles as the JSON.stringify whitelist, which also fixes the order of the written members.
 * The whitelist applies to nested objects too, so it names the rule's members as well.
 */
export const storedMembers: string[] = [...baseMembers, ...newMemberNames, ...ruleMemberNames];

/**
 * All events in insertion order. Mutated in place, never reassigned. Change it through the
 * operations below; code that edits it directly must call `eventsChanged()` afterwards.
 */
export const events: CalendarEvent[] = [];

/** A record with every member in its stored order; optional members only when they have a value. */
function canonical(id: string, m: Partial<EventFields>): CalendarEvent {
  const record: CalendarEvent = {
    id,
    title: m.title ?? '',
    loc: m.loc ?? '',
    desc: m.desc ?? '',
    date: m.date ?? '',
    allDay: m.allDay ?? false,
    start: m.start ?? '',
    end: m.end ?? '',
    color: m.color ?? eventColors[0],
    repeat: m.repeat ?? 'none',
    remind: m.remind ?? -1,
  };
  for (const name of newMemberNames) if (m[name] !== undefined) (record as unknown as Record<string, unknown>)[name] = m[name];
  return record;
}

// ---------------------------------------------------------------- versions

let version = 0;

/** Marks `events` as changed; the store's own operations do this themselves. */
export function eventsChanged(): void {
  version++;
}

/** Grows with every change; the day index and the id cache compare it. */
export const storeVersion = () => version;

let idCache: { version: number; length: number; last: CalendarEvent | undefined; ids: Set<string> } | undefined;

function idsInUse(): Set<string> {
  const c = idCache;
  if (c && c.version === version && c.length === events.length && c.last === events[events.length - 1]) return c.ids;
  const ids = new Set<string>();
  for (const e of events) ids.add(e?.id);
  idCache = { version, length: events.length, last: events[events.length - 1], ids };
  return ids;
}

// ---------------------------------------------------------------- storage

/**
 * Where the list lives. The store keeps the list in memory for drawing and hands every change
 * to the backend as one transaction; nothing counts as saved before the backend says so.
 */
export interface EventBackend {
  /** Every stored record, untrusted, in list order. */
  load(): Promise<unknown[]>;
  /**
   * One transaction: insert-or-replace `put` (by id), delete `removed` ids; `all` is the whole
   * list after the change, in order. Resolves when durable; rejects on failure.
   */
  commit(put: readonly CalendarEvent[], removed: readonly string[], all: readonly CalendarEvent[]): Promise<void>;
  /** Replace everything in one transaction. */
  replaceAll(all: readonly CalendarEvent[]): Promise<void>;
}

/** The whole list as compact JSON under "cal.events" of the page's local storage. */
export const localStorageBackend: EventBackend = {
  async load() {
    let stored: unknown;
    try {
      const text = localStorage.getItem(EVENTS_KEY);
      stored = text === null ? [] : JSON.parse(text);
    } catch {
      return [];
    }
    return Array.isArray(stored) ? stored : [];
  },
  async commit(_put, _removed, all) {
    localStorage.setItem(EVENTS_KEY, JSON.stringify(all, storedMembers));
  },
  async replaceAll(all) {
    localStorage.setItem(EVENTS_KEY, JSON.stringify(all, storedMembers));
  },
};

let backend: EventBackend = localStorageBackend;

export function setBackend(b: EventBackend): void {
  backend = b;
}

/**
 * What a subscriber hears after a change reached the backend. `ids` are the records put or
 * removed ("load" and "replace" concern every record). A "change" is an edit, a move, a new
 * record or an import; a "delete" removes records; an "undo" takes a change back.
 */
export interface StoreChange {
  kind: 'load' | 'change' | 'delete' | 'undo' | 'replace';
  ids: readonly string[];
}

const subscribers = new Set<(change: StoreChange) => void>();

/** Calls `fn` after every change of the list; the result unsubscribes. */
export function subscribe(fn: (change: StoreChange) => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

function announce(change: StoreChange): void {
  for (const fn of [...subscribers]) {
    try {
      fn(change);
    } catch (err) {
      // One listener's fault must not keep the others (the reminders, the frame) stale.
      console.error('store subscriber', err);
    }
  }
}

// Changes run one after another: each is planned on the list as the previous one left it.
let queue: Promise<unknown> = Promise.resolve();
function serially<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task, task);
  queue = run.catch(() => undefined);
  return run;
}

/** One change: the records it puts and removes, and the same change applied to a list. */
interface Plan {
  kind: 'change' | 'delete' | 'undo';
  put: CalendarEvent[];
  removed: string[];
  apply(list: CalendarEvent[]): void;
}

/**
 * Hands the change to the backend and applies it to `events` only once the backend has
 * committed; on failure the list stays as it was.
 */
async function commit(plan: Plan): Promise<boolean> {
  const next = events.slice();
  plan.apply(next);
  try {
    await backend.commit(plan.put, plan.removed, next);
  } catch (err) {
    console.warn('store', err);
    return false;
  }
  plan.apply(events);
  eventsChanged();
  announce({ kind: plan.kind, ids: [...plan.put.map((e) => e.id), ...plan.removed] });
  return true;
}

const laterMembers: readonly string[] = [...newMemberNames, ...ruleMemberNames];

/**
 * A stored record as it is, except that the members after the first eleven are checked like an
 * import's (what the app wrote itself passes unchanged). A record without them is kept as it is.
 */
function checkedNewMembers(r: CalendarEvent): CalendarEvent {
  const raw = r as unknown as Record<string, unknown>;
  if (!laterMembers.some((name) => name in raw)) return r;
  const copy: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(raw)) if (!laterMembers.includes(k)) copy[k] = v;
  const fine =
    typeof r.id === 'string' && typeof r.date === 'string' && typeof r.repeat === 'string' && typeof r.end === 'string';
  if (fine) Object.assign(copy, cleanNewMembers(raw, { id: r.id, date: r.date, allDay: !!r.allDay, end: r.end, repeat: r.repeat }));
  return copy as unknown as CalendarEvent;
}

/** Reads the list once at start-up; an unreadable store gives the empty list and is left as it is. */
export async function loadEvents(): Promise<void> {
  let stored: unknown[] = [];
  try {
    const loaded = await backend.load();
    if (Array.isArray(loaded)) stored = loaded;
  } catch (err) {
    console.warn('store load', err);
  }
  events.length = 0;
  for (const r of stored) if (r && typeof r === 'object' && !Array.isArray(r)) events.push(checkedNewMembers(r as CalendarEvent));
  eventsChanged();
  announce({ kind: 'load', ids: [] });
}

/** Replaces the whole list (a restore) in one transaction. */
export function replaceEvents(records: readonly CalendarEvent[]): Promise<boolean> {
  return serially(async () => {
    try {
      await backend.replaceAll(records);
    } catch (err) {
      console.warn('store', err);
      return false;
    }
    events.length = 0;
    for (const r of records) events.push(r);
    eventsChanged();
    announce({ kind: 'replace', ids: [] });
    return true;
  });
}

// ---------------------------------------------------------------- ids

const digits = '0123456789abcdefghijklmnopqrstuvwxyz';
let issuedStamp = '';
/** Ids handed out in the current millisecond, which may not be in `events` yet (an import in progress). */
const issued = new Set<string>();

/** Base-36 time plus four random base-36 digits, drawn again while the id is taken. */
export function newEventId(taken?: { has(id: string): boolean }): string {
  const stamp = Date.now().toString(36);
  if (stamp !== issuedStamp) {
    issuedStamp = stamp;
    issued.clear();
  }
  const inUse = idsInUse();
  for (;;) {
    let id = stamp;
    for (let i = 0; i < 4; i++) id += digits[Math.floor(Math.random() * 36)];
    if (!issued.has(id) && !inUse.has(id) && !taken?.has(id)) {
      issued.add(id);
      return id;
    }
  }
}

// ---------------------------------------------------------------- queries

export { eventsOn, expand, occurrenceOf, occurrencesBetween, occurrencesOn, occursOn, type Occurrence } from './occurrences';

// ---------------------------------------------------------------- changes

/**
 * The answer of a change that may be taken back: `saved` once the backend committed it, and
 * `undo`, which restores what the change replaced (itself a change that may fail).
 */
export interface Change {
  saved: boolean;
  undo?: () => Promise<boolean>;
}

const toTime = (m: number) => `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;
const positionOf = (list: readonly CalendarEvent[], id: string) => list.findIndex((e) => e?.id === id);

/** Replaces the record with the same id in its place. */
function putInPlace(record: CalendarEvent): Plan['apply'] {
  return (list) => {
    const pos = positionOf(list, record.id);
    if (pos >= 0) list[pos] = record;
  };
}

/** Appends a new record; resolves true once it is stored. */
export function addEvent(members: EventFields): Promise<boolean> {
  return serially(() => {
    const record = canonical(newEventId(), members);
    return commit({ kind: 'change', put: [record], removed: [], apply: (list) => void list.push(record) });
  });
}

/** Merges the members over the record with that id, in its place; its id never changes. */
export function updateEvent(id: string, members: Partial<EventFields>): Promise<boolean> {
  return serially(async () => {
    const current = events.find((e) => e.id === id);
    if (!current) return true; // nothing to change, nothing that could fail
    const record = canonical(id, { ...current, ...members });
    return commit({ kind: 'change', put: [record], removed: [], apply: putInPlace(record) });
  });
}

/** Removes the record; null when no record has that id. */
export function deleteEvent(id: string): Promise<Change | null> {
  return serially(async () => {
    const pos = positionOf(events, id);
    if (pos < 0) return null;
    const record = events[pos];
    const saved = await commit({ kind: 'delete', put: [], removed: [id], apply: (list) => void list.splice(positionOf(list, id), 1) });
    // Deleting does not re-arm anything, and neither does taking it back.
    const undo = () =>
      serially(() =>
        // The remembered position, counted in the list as it is then.
        commit({ kind: 'undo', put: [record], removed: [], apply: (list) => void list.splice(Math.min(pos, list.length), 0, record) }),
      );
    return { saved, undo };
  });
}

/** Appends a copy under a new id; null when no record has that id. */
export function duplicateEvent(id: string): Promise<Change | null> {
  return serially(async () => {
    const source = events.find((e) => e.id === id);
    if (!source) return null;
    const record = canonical(newEventId(), source);
    return { saved: await commit({ kind: 'change', put: [record], removed: [], apply: (list) => void list.push(record) }) };
  });
}

/**
 * Shifts the record's own date by the days between the two keys (so a dragged occurrence moves
 * the whole series) and, for a timed event, optionally sets a new start keeping the duration.
 * Null when there is nothing to move.
 */
export function moveEvent(id: string, fromKey: DateKey, toKey: DateKey, newStart?: number): Promise<Change | null> {
  return serially(async () => {
    const current = events.find((e) => e.id === id);
    if (!current) return null;
    const shift = dayDiff(parseDateKey(fromKey), parseDateKey(toKey));
    const timed = newStart !== undefined && newStart !== null && Number.isFinite(newStart);
    if (shift === 0 && !timed) return null;

    const before = { date: current.date, start: current.start, end: current.end };
    const record = { ...current, date: dateKey(addDays(parseDateKey(current.date), shift)) };
    if (timed && !record.allDay) {
      let duration = record.end && record.start ? minutesOf(record.end) - minutesOf(record.start) : 0;
      if (!(duration > 0)) duration = 0;
      const startMinutes = Math.min(1425, Math.max(0, Math.round(newStart)));
      const endMinutes = Math.min(1439, startMinutes + duration);
      record.start = toTime(startMinutes);
      if (record.end) record.end = toTime(endMinutes);
    }
    const saved = await commit({ kind: 'change', put: [record], removed: [], apply: putInPlace(record) });
    const undo = () =>
      serially(async () => {
        // Applies to the record with that id as it is now: an edit since the move replaced the object.
        const now = events.find((e) => e.id === id);
        if (!now) return true;
        const back = { ...now, ...before };
        return commit({ kind: 'undo', put: [back], removed: [], apply: putInPlace(back) });
      });
    return { saved, undo };
  });
}

/** Import's one step: every record appended in one transaction. */
export function appendEvents(records: readonly CalendarEvent[]): Promise<boolean> {
  return serially(() =>
    commit({
      kind: 'change',
      put: [...records],
      removed: [],
      apply: (list) => {
        for (const r of records) list.push(r);
      },
    }),
  );
}
