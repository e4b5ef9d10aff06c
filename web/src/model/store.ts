import { addDays, dateKey, dayDiff, minutesOf, pad2, parseDateKey, type DateKey, type TimeOfDay } from './dates';
import { cutText } from './html';
import { occurrenceOf } from './occurrences';
import { cleanNewMembers, compile, dayOfKey, newMemberNames, ruleMemberNames, startsFrom, type NewMembers } from './rules';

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

/**
 * Longest texts an event keeps (UTF-16 units). Even written as JSON escapes they stay well
 * inside what the host stores of one event, so one long description cannot fail a whole import.
 */
export const TEXT_LIMITS = { title: 120, loc: 1000, desc: 100_000 } as const;

/** Cuts the record's long texts on code-point boundaries, in place; whether any was cut. */
export function fitTexts(r: CalendarEvent): boolean {
  let cut = false;
  for (const name of ['title', 'loc', 'desc'] as const) {
    const v = r[name];
    if (typeof v === 'string' && v.length > TEXT_LIMITS[name]) {
      r[name] = cutText(v, TEXT_LIMITS[name]);
      cut = true;
    }
  }
  return cut;
}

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
   * The stored records drawn on the days from `from` to `to` (at least those), untrusted, in list
   * order, for a backend that can read them alone; `whole` when what it read is every record.
   */
  loadDays?(from: DateKey, to: DateKey): Promise<{ records: unknown[]; whole: boolean }>;
  /**
   * One transaction: insert-or-replace `put` (by id), delete `removed` ids; `all` is the whole
   * list after the change, in order. Resolves when durable; rejects on failure.
   */
  commit(put: readonly CalendarEvent[], removed: readonly string[], all: readonly CalendarEvent[], options?: WriteOptions): Promise<void>;
  /** Replace everything in one transaction. */
  replaceAll(all: readonly CalendarEvent[], options?: WriteOptions): Promise<void>;
}

/** `backup`: keep a copy of the list as it was before this write (an import, a restore). */
export interface WriteOptions {
  backup?: boolean;
  /** Sync bookkeeping written in the same transaction (a backend without it ignores it). */
  sync?: SyncRows;
}

/** Rows of the sync bookkeeping: objects with a string `key`, put (by key) or removed. */
export interface SyncRows {
  put: readonly { key: string }[];
  removed: readonly string[];
}

/** Why the last write failed: a full disk, a read-only folder, a database held by another program, a damaged one. */
export type SaveError = 'full' | 'readonly' | 'locked' | 'corrupt' | 'other';
const saveErrors: readonly string[] = ['full', 'readonly', 'locked', 'corrupt'];
let lastError: SaveError = 'other';

/** The class of the last failed write. */
export const saveError = (): SaveError => lastError;

/** Records why a write failed, for the message that tells the user. */
export function noteFailure(err: unknown): false {
  console.warn('store', err);
  const reason = (err as { reason?: unknown } | null)?.reason;
  const quota = (err as { name?: unknown } | null)?.name === 'QuotaExceededError';
  lastError = typeof reason === 'string' && saveErrors.includes(reason) ? (reason as SaveError) : quota ? 'full' : 'other';
  return false;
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
  /** "sync": brought in from a server (not a change made here). */
  kind: 'load' | 'change' | 'delete' | 'undo' | 'replace' | 'sync';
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
  kind: 'change' | 'delete' | 'undo' | 'sync';
  backup?: boolean;
  sync?: SyncRows;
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
    const options: WriteOptions | undefined = plan.backup || plan.sync ? { ...(plan.backup ? { backup: true } : {}), ...(plan.sync ? { sync: plan.sync } : {}) } : undefined;
    await backend.commit(plan.put, plan.removed, next, options);
  } catch (err) {
    return noteFailure(err);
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

/** Stored records of the last load that cannot be drawn (not a record, or no date): kept, but not shown. */
let unshown = 0;
export const unshownRecords = () => unshown;

const usable = (r: Record<string, unknown>) => typeof r.date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(r.date);

/** Puts the stored records in `events` in place of what it held. */
function fill(stored: readonly unknown[]): void {
  events.length = 0;
  unshown = 0;
  for (const r of stored) {
    const record = r && typeof r === 'object' && !Array.isArray(r) ? (r as Record<string, unknown>) : null;
    if (!record || !usable(record)) unshown++;
    if (record) events.push(checkedNewMembers(record as unknown as CalendarEvent));
  }
  eventsChanged();
  announce({ kind: 'load', ids: [] });
}

let whole: Promise<boolean> = Promise.resolve(true);
let wholeNow = true;
/** The days whose records `events` holds while the rest is still to come; null once the reading has ended. */
let readDays: { from: DateKey; to: DateKey } | null = null;
let readRestNow: () => void = () => {};

/**
 * Resolves once every stored record is in `events`: true, or false when the rest of the list
 * could not be read after the first days (those stay). Whatever works on the whole list (export,
 * import, search, sync) waits for it; changes wait for it by themselves.
 */
export const wholeList = (): Promise<boolean> => whole;
/** Whether `events` holds every stored record now. */
export const listIsWhole = (): boolean => wholeNow;

/**
 * Whether `events` holds every record drawn on the days from `from` to `to`, or nothing more is
 * coming (the rest failed to read). If not, the rest is read at once rather than when the start
 * would have read it.
 */
export function holdsDays(from: DateKey, to: DateKey): boolean {
  if (wholeNow || readDays === null || (from >= readDays.from && to <= readDays.to)) return true;
  readRestNow();
  return false;
}

/**
 * Reads the list once at start-up; an unreadable store gives the empty list and is left as it is.
 * Given `days`, a backend that can do so reads the records drawn on them first, so the first drawing
 * need not wait for years of others; the rest is read once `rest` settles, before any change.
 */
export async function loadEvents(days?: { from: DateKey; to: DateKey }, rest: Promise<unknown> = Promise.resolve()): Promise<void> {
  whole = Promise.resolve(true);
  wholeNow = true;
  readDays = null;
  if (days && backend.loadDays) {
    try {
      const first = await backend.loadDays(days.from, days.to);
      if (!first.whole) {
        wholeNow = false;
        readDays = days;
        const now = new Promise<void>((resolve) => (readRestNow = resolve));
        whole = serially(async () => {
          await Promise.race([rest.catch(() => undefined), now]);
          // Whole before the list is announced, so what redraws then sees it so.
          const read = await loadAll(true, () => (wholeNow = true));
          readDays = null;
          return read;
        });
      }
      fill(first.records);
      return;
    } catch (err) {
      console.warn('store load', err);
    }
  }
  await loadAll(false);
}

/**
 * Every record; true when read (`onRead` runs just before the list is announced). On failure
 * `events` is emptied, or kept when `keep` (the first days stay shown).
 */
async function loadAll(keep: boolean, onRead?: () => void): Promise<boolean> {
  let stored: unknown[] = [];
  try {
    const loaded = await backend.load();
    if (Array.isArray(loaded)) stored = loaded;
  } catch (err) {
    console.warn('store load', err);
    if (keep) return false;
  }
  onRead?.();
  fill(stored);
  return true;
}

/** Replaces the whole list (a restore) in one transaction. */
export function replaceEvents(records: readonly CalendarEvent[], options?: WriteOptions): Promise<boolean> {
  return serially(async () => {
    try {
      await backend.replaceAll(records, options);
    } catch (err) {
      return noteFailure(err);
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

export { anyOn, eventsOn, expand, occurrenceOf, occurrencesBetween, occurrencesOn, occurrencesOnUpTo, occursOn, type DayPage, type Occurrence } from './occurrences';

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
    const record = checked(canonical(newEventId(), members));
    return commit({ kind: 'change', put: [record], removed: [], apply: (list) => void list.push(record) });
  });
}

/** Merges the members over the record with that id, in its place; its id never changes. */
export function updateEvent(id: string, members: Partial<EventFields>): Promise<boolean> {
  return serially(async () => {
    const current = events.find((e) => e.id === id);
    if (!current) return true; // nothing to change, nothing that could fail
    const record = checked(canonical(id, { ...current, ...members }));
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
    const found = events.find((e) => e.id === id);
    if (!found) return null;
    // A copy is an event of its own: not bound to a series, not the imported or synced original.
    const { series: _series, orig: _orig, uid: _uid, seq: _seq, stamp: _stamp, ...source } = found;
    const record = canonical(newEventId(), source);
    return { saved: await commit({ kind: 'change', put: [record], removed: [], apply: (list) => void list.push(record) }) };
  });
}

/** The date, end date and times of a record moved by `shift` days and optionally to a new start. */
function movedTimes(record: CalendarEvent, shift: number, newStart?: number): Partial<EventFields> {
  const out: Partial<EventFields> = { date: dateKey(addDays(parseDateKey(record.date), shift)) };
  if (record.endDate !== undefined) out.endDate = dateKey(addDays(parseDateKey(record.endDate), shift));
  if (newStart !== undefined && !record.allDay) {
    // The length is kept; a night event (ending the next day) keeps its end on its own day.
    let duration = record.end && record.start ? minutesOf(record.end) - minutesOf(record.start) : 0;
    if (record.endDate !== undefined) duration = 0;
    if (!(duration > 0)) duration = 0;
    const startMinutes = Math.min(1425, Math.max(0, Math.round(newStart)));
    const endMinutes = Math.min(1439, startMinutes + duration);
    out.start = toTime(startMinutes);
    if (record.end && record.endDate === undefined) out.end = toTime(endMinutes);
  }
  return out;
}

const isTime = (v: unknown): v is number => v !== undefined && v !== null && Number.isFinite(v);

/**
 * Shifts the record's own date by the days between the two keys (so a dragged occurrence moves
 * the whole series, with its left-out days, its end and the occurrences replaced in it) and, for
 * a timed event, optionally sets a new start keeping the duration. Null when there is nothing to move.
 */
export function moveEvent(id: string, fromKey: DateKey, toKey: DateKey, newStart?: number): Promise<Change | null> {
  return serially(async () => {
    const current = events.find((e) => e.id === id);
    if (!current) return null;
    const shift = dayDiff(parseDateKey(fromKey), parseDateKey(toKey));
    const timed = isTime(newStart);
    if (shift === 0 && !timed) return null;
    const before = { date: current.date, start: current.start, end: current.end };
    if (current.endDate !== undefined || current.rule !== undefined || current.exdates !== undefined || boundTo(id).length) {
      const put = [canonical(id, { ...current, ...shiftedSeries(current, shift), ...movedTimes(current, shift, timed ? newStart : undefined) })];
      for (const o of boundTo(id)) put.push(canonical(o.id, { ...o, orig: shiftKey(o.orig!, shift) }));
      return changeRecords(put, [], 'change');
    }
    const record = canonical(id, { ...current, ...movedTimes(current, shift, timed ? newStart : undefined) });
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
export function appendEvents(records: readonly CalendarEvent[], options?: WriteOptions): Promise<boolean> {
  return serially(() =>
    commit({
      kind: 'change',
      backup: options?.backup,
      put: [...records],
      removed: [],
      apply: (list) => {
        for (const r of records) list.push(r);
      },
    }),
  );
}

/**
 * Moves a record to another calendar (undefined: on this computer), with the records that
 * replace occurrences of it: a series and its changed occurrences live in one calendar.
 */
export function setCalendar(id: string, cal: string | undefined): Promise<Change | null> {
  return serially(async () => {
    const record = events.find((e) => e?.id === id);
    if (!record) return null;
    const moved = (e: CalendarEvent) => canonical(e.id, { ...e, cal });
    return changeRecords([moved(record), ...boundTo(id).map(moved)], [], 'change');
  });
}

/** A record as the store keeps it (members checked and in their order), without storing it. */
export const normalised = (record: CalendarEvent): CalendarEvent => checked(record);

/**
 * What a sync brings in from a server: records put (replaced in place, new ones appended) and
 * removed, with the sync bookkeeping, in one transaction. `still` runs just before, in turn with
 * the other changes: false (a record changed here since the sync looked) writes nothing.
 */
export function applySync(put: readonly CalendarEvent[], removed: readonly string[], sync: SyncRows, still: () => boolean = () => true): Promise<boolean | 'stale'> {
  return serially(async () => {
    if (!still()) return 'stale' as const;
    const gone = new Set(removed);
    const records = put.map((r) => checked(r));
    return commit({
      kind: 'sync',
      put: records,
      removed: removed.filter((id) => positionOf(events, id) >= 0),
      sync,
      apply(list) {
        for (let i = list.length - 1; i >= 0; i--) if (gone.has(list[i]?.id)) list.splice(i, 1);
        for (const r of records) {
          const pos = positionOf(list, r.id);
          if (pos >= 0) list[pos] = r;
          else list.push(r);
        }
      },
    });
  });
}

// ---------------------------------------------------------------- one occurrence or the series

/** Which occurrences a change to one occurrence of a series applies to. */
export type Scope = 'this' | 'following' | 'all';

const shiftKey = (k: DateKey, days: number) => (days ? dateKey(addDays(parseDateKey(k), days)) : k);

/** The records that replace occurrences of series `id`. */
const boundTo = (id: string) => events.filter((e) => e?.series === id && typeof e.orig === 'string');

/** The rule, left-out days and end of a series moved by `shift` days (weekdays turn with it). */
function shiftedSeries(e: CalendarEvent, shift: number): Partial<EventFields> {
  const out: Partial<EventFields> = {};
  if (e.exdates) out.exdates = e.exdates.map((k) => shiftKey(k, shift));
  if (e.rule) {
    const rule = { ...e.rule };
    if (rule.until) rule.until = shiftKey(rule.until, shift);
    // A lunar series moved by days takes the lunar day of its new first day.
    if (shift) delete rule.lunarDay;
    if (rule.days) rule.days = rule.days.map((w) => (((w + shift) % 7) + 7) % 7).sort((a, b) => a - b);
    if (rule.nth !== undefined) {
      // The position the new first day has: the last stays last while it can.
      const first = parseDateKey(shiftKey(e.date, shift));
      const pos = Math.ceil(first.getDate() / 7);
      const last = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate() - first.getDate() < 7;
      rule.nth = rule.nth === -1 && last ? -1 : pos <= 4 ? pos : -1;
    }
    out.rule = rule;
  }
  return out;
}

/**
 * A record made from a lunar series anchored on day 30 that starts, unmoved, on a 29 standing in
 * for it keeps the anchor, so later years fall on day 30 again.
 */
function keptAnchor(from: CalendarEvent, next: CalendarEvent, shift: number): CalendarEvent {
  if (shift || next.repeat !== 'yearly' || next.rule?.lunar !== true || next.rule.lunarDay) return next;
  const c = compile(from);
  return c?.kind === 'lunar' && c.ld === 30 ? { ...next, rule: { ...next.rule, lunarDay: 30 } } : next;
}

/** A record as checked for its date and rule: the later members normalised like an import's, whoever made them. */
function checked(record: CalendarEvent): CalendarEvent {
  const raw = record as unknown as Record<string, unknown>;
  const base = canonical(record.id, { ...record, endDate: undefined, rule: undefined, exdates: undefined, series: undefined, orig: undefined });
  return canonical(record.id, { ...base, ...cleanNewMembers(raw, base), uid: record.uid, seq: record.seq, stamp: record.stamp, cal: record.cal });
}

/**
 * Puts and removes several records in one transaction. New records (ids not in the list) go
 * right after `after` when given, else at the end. Undo restores every record as it was, at its
 * position counted then, and removes the new ones.
 */
async function changeRecords(put: CalendarEvent[], removed: string[], kind: 'change' | 'delete', after?: string): Promise<Change> {
  const before = new Map<string, { record: CalendarEvent; pos: number }>();
  for (const id of [...put.map((r) => r.id), ...removed]) {
    const pos = positionOf(events, id);
    if (pos >= 0) before.set(id, { record: events[pos], pos });
  }
  const created = put.filter((r) => !before.has(r.id)).map((r) => r.id);
  const saved = await commit({
    kind,
    put,
    removed,
    apply(list) {
      for (const id of removed) {
        const pos = positionOf(list, id);
        if (pos >= 0) list.splice(pos, 1);
      }
      let at = after === undefined ? -1 : positionOf(list, after);
      for (const r of put) {
        const pos = positionOf(list, r.id);
        if (pos >= 0) list[pos] = r;
        else if (at >= 0) list.splice(++at, 0, r);
        else list.push(r);
      }
    },
  });
  const undo = () =>
    serially(() => {
      const back = [...before.values()].sort((a, b) => a.pos - b.pos);
      const gone = created.filter((id) => positionOf(events, id) >= 0);
      return commit({
        kind: 'undo',
        put: back.map((b) => b.record),
        removed: gone,
        apply(list) {
          for (const id of gone) list.splice(positionOf(list, id), 1);
          for (const { record, pos } of back) {
            const now = positionOf(list, record.id);
            if (now >= 0) list[now] = record;
            else list.splice(Math.min(pos, list.length), 0, record);
          }
        },
      });
    });
  return { saved, undo };
}

/** The series and the original start day of the occurrence of record `id` that covers `date`. */
function resolve(id: string, date: DateKey, scope: Scope): { series: CalendarEvent; day: DateKey; override?: CalendarEvent } | null {
  const record = events.find((e) => e?.id === id);
  if (!record) return null;
  if (record.series !== undefined && record.orig !== undefined) {
    const series = events.find((e) => e?.id === record.series);
    // A replaced occurrence on its own, or one whose series is gone, changes alone.
    if (scope === 'this' || !series) return { series: record, day: record.date, override: record };
    return { series, day: record.orig, override: record };
  }
  const occ = occurrenceOf(id, date);
  return occ ? { series: record, day: occ.date } : null;
}

const repeating = (e: CalendarEvent) => ['daily', 'weekly', 'monthly', 'yearly'].includes(e.repeat);

/** The series ended before `day`: a count becomes the occurrences before it, else the day before is the last. */
function endedBefore(series: CalendarEvent, day: DateKey): CalendarEvent {
  const rule = { ...series.rule };
  if (rule.count !== undefined) rule.count = startsBefore(series, day);
  else rule.until = shiftKey(day, -1);
  const exdates = series.exdates?.filter((k) => k < day);
  return canonical(series.id, { ...series, rule, exdates: exdates?.length ? exdates : undefined });
}

/** How many occurrences (left-out ones included) start before `day`. */
function startsBefore(series: CalendarEvent, day: DateKey): number {
  const c = compile(series);
  const n = dayOfKey(day);
  let count = 0;
  if (c && n !== undefined) for (const s of startsFrom(c, c.first)) if (s.day < n && s.day <= c.last) count++;
    else break;
  return count;
}

/**
 * Changes the occurrence of record `id` covering `date`: "this" keeps the series and stores a
 * changed copy bound to it (and the day in its left-out days); "following" ends the series
 * before that day and starts a new one from it; "all" changes the series, moving it by the
 * days the occurrence's date moved. `members` are the occurrence's new fields.
 */
export function changeOccurrence(id: string, date: DateKey, scope: Scope, members: Partial<EventFields>): Promise<Change | null> {
  return serially(async () => {
    const found = resolve(id, date, scope);
    if (!found) return null;
    const { series, day, override } = found;
    if (override && scope === 'this') return changeRecords([checked(canonical(id, { ...override, ...members }))], [], 'change');
    // Where the occurrence was and where it goes; its length in days, unless the change sets one.
    const was = override?.date ?? day;
    const now = members.date ?? was;
    const shift = dayDiff(parseDateKey(was), parseDateKey(now));
    const oldSpan = series.endDate !== undefined ? dayDiff(parseDateKey(series.date), parseDateKey(series.endDate)) : 0;
    const span = 'endDate' in members ? (members.endDate ? Math.max(0, dayDiff(parseDateKey(now), parseDateKey(members.endDate))) : 0) : oldSpan;
    const { date: _date, endDate: _endDate, ...rest } = members;
    const ending = (first: DateKey) => (span ? shiftKey(first, span) : undefined);

    if (!repeating(series) || scope === 'all' || (scope === 'following' && day <= series.date)) {
      const first = shiftKey(series.date, shift);
      const put = [checked(keptAnchor(series, canonical(series.id, { ...series, ...shiftedSeries(series, shift), ...rest, date: first, endDate: ending(first) }), shift))];
      if (shift) for (const o of boundTo(series.id)) put.push(canonical(o.id, { ...o, orig: shiftKey(o.orig!, shift) }));
      return changeRecords(put, [], 'change');
    }
    if (scope === 'this') {
      const exdates = [...new Set([...(series.exdates ?? []), day])].sort();
      const { rule: _rule, exdates: _exdates, ...fields } = series;
      const copy = canonical(newEventId(), { ...fields, ...rest, repeat: 'none', date: now, endDate: ending(now), series: series.id, orig: day });
      return changeRecords([canonical(series.id, { ...series, exdates }), checked(copy)], [], 'change', series.id);
    }
    // This and following: the series ends the day before, a new one starts with this occurrence.
    const rule = { ...series.rule };
    if (rule.count !== undefined) rule.count = Math.max(1, rule.count - startsBefore(series, day));
    const later = series.exdates?.filter((k) => k >= day);
    const from: CalendarEvent = { ...series, date: day, rule, exdates: later?.length ? later : undefined };
    const { uid: _uid, seq: _seq, stamp: _stamp, ...fields } = from;
    const next = canonical(newEventId(), { ...fields, ...shiftedSeries(from, shift), ...rest, date: now, endDate: ending(now) });
    const put = [endedBefore(series, day), checked(keptAnchor(series, next, shift))];
    for (const o of boundTo(series.id)) if (o.orig! >= day) put.push(canonical(o.id, { ...o, series: next.id, orig: shiftKey(o.orig!, shift) }));
    return changeRecords(put, [], 'change', series.id);
  });
}

/** Deletes the occurrence of record `id` covering `date`, the following ones too, or the whole series. */
export function deleteOccurrence(id: string, date: DateKey, scope: Scope): Promise<Change | null> {
  return serially(async () => {
    const found = resolve(id, date, scope);
    if (!found) return null;
    const { series, day, override } = found;
    // A removed replacement stays removed from its series: the day is already left out there.
    if (override && scope === 'this') return changeRecords([], [override.id], 'delete');
    if (!repeating(series) || scope === 'all' || (scope === 'following' && day <= series.date)) {
      return changeRecords([], [series.id, ...boundTo(series.id).map((o) => o.id)], 'delete');
    }
    if (scope === 'this') {
      const exdates = [...new Set([...(series.exdates ?? []), day])].sort();
      return changeRecords([canonical(series.id, { ...series, exdates })], [], 'delete');
    }
    const gone = boundTo(series.id).filter((o) => o.orig! >= day).map((o) => o.id);
    return changeRecords([endedBefore(series, day)], gone, 'delete');
  });
}

/**
 * Moves the occurrence of record `id` shown on `fromKey` to `toKey` (and optionally to a new
 * start in minutes), for this occurrence, the following ones, or all.
 */
export function moveOccurrence(id: string, fromKey: DateKey, toKey: DateKey, scope: Scope, newStart?: number): Promise<Change | null> {
  const record = events.find((e) => e?.id === id);
  const shift = dayDiff(parseDateKey(fromKey), parseDateKey(toKey));
  const timed = isTime(newStart);
  if (!record || (shift === 0 && !timed)) return Promise.resolve(null);
  if (scope === 'all' && record.series === undefined) return moveEvent(id, fromKey, toKey, newStart);
  const occ = occurrenceOf(id, fromKey);
  if (!occ) return Promise.resolve(null);
  const at = { ...record, date: occ.date, endDate: occ.endDate !== occ.date ? occ.endDate : undefined };
  return changeOccurrence(id, fromKey, scope, movedTimes(at, shift, timed ? newStart : undefined));
}

