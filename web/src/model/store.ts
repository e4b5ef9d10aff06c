import { render } from '../frame/frame';
import { loadStored, storageWrite } from '../frame/settings';
import { showToast } from '../interaction/toasts';
import { addDays, dateKey, dayDiff, minutesOf, pad2, parseDateKey, type DateKey, type LocalDate, type TimeOfDay } from './dates';
import { label } from './i18n';

/** One event or one repeating series. Members are declared in their stored order. */
export interface CalendarEvent {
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

/** Doubles as the JSON.stringify whitelist, which also fixes the order of the written members. */
export const storedMembers: string[] = [
  'id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind',
  // Optional members, present only when used; the last six are the members of `rule`.
  'endDate', 'rule', 'exdates', 'series', 'orig', 'uid', 'seq', 'stamp', 'cal',
  'interval', 'days', 'nth', 'lunar', 'until', 'count',
];

/**
 * All events in insertion order. Mutated in place, never reassigned. Change it through the
 * operations below; code that edits it directly must call `eventsChanged()` afterwards.
 */
export const events: CalendarEvent[] = [];

/** Reminder keys (id + DateKey) already fired in this run. */
export const firedReminders = new Set<string>();

function canonical(id: string, m: Partial<EventFields>): CalendarEvent {
  return {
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
}

// ---------------------------------------------------------------- day index
//
// A render asks for up to ~174 days; scanning every record for every day would cost
// days x events. The index files one-off events under their day and series under the
// rule that can match a day (every day, weekday, day of month, month and day), so a
// query only looks at records that can occur on it. It is rebuilt lazily when the list
// has changed since it was built.

let version = 0;

/** Marks `events` as changed; the store's own operations do this themselves. */
export function eventsChanged(): void {
  version++;
}

interface DayIndex {
  version: number;
  length: number;
  last: CalendarEvent | undefined;
  /** Day number -> positions of one-off records on that day, in list order. */
  singles: Map<number, number[]>;
  /** Rule key -> positions of series records, in list order. */
  series: Map<string, number[]>;
  /** First day number of every record (NaN when its date cannot be read). */
  first: Float64Array;
}

let index: DayIndex | undefined;

const seriesRules = new Set(['daily', 'weekly', 'monthly', 'yearly']);

/** Calendar day number (days since 1970-01-01) of a local date; clock changes cannot disturb it. */
function dayNumber(d: Date): number {
  // Days from the civil date, after H. Hinnant's days_from_civil.
  const m = d.getMonth() + 1;
  const y = d.getFullYear() - (m <= 2 ? 1 : 0);
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d.getDate() - 1;
  return era * 146097 + yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy - 719468;
}

const mod7 = (n: number) => ((n % 7) + 7) % 7;

/** A day's number and the series keys that can match it. */
interface DayFields {
  n: number;
  weekKey: string;
  monthKey: string;
  yearKey: string;
}

function dayFields(d: Date): DayFields {
  const n = dayNumber(d);
  const date = d.getDate();
  return { n, weekKey: `w${mod7(n)}`, monthKey: `m${date}`, yearKey: `y${d.getMonth()}-${date}` };
}

function readFirst(e: CalendarEvent): Date | undefined {
  if (typeof e?.date !== 'string') return undefined;
  const d = parseDateKey(e.date);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

function freshIndex(): DayIndex {
  if (index && index.version === version && index.length === events.length && index.last === events[events.length - 1]) {
    return index;
  }
  const singles = new Map<number, number[]>();
  const series = new Map<string, number[]>();
  const first = new Float64Array(events.length);
  const file = <K>(map: Map<K, number[]>, key: K, pos: number) => {
    const list = map.get(key);
    if (list) list.push(pos);
    else map.set(key, [pos]);
  };
  // Many records share a date; read each distinct text once.
  const parsed = new Map<string, DayFields | null>();
  for (let pos = 0; pos < events.length; pos++) {
    const e = events[pos];
    let f: DayFields | null | undefined;
    if (typeof e?.date === 'string') {
      f = parsed.get(e.date);
      if (f === undefined) {
        const d = readFirst(e);
        parsed.set(e.date, (f = d ? dayFields(d) : null));
      }
    }
    if (!f) {
      first[pos] = NaN;
      continue;
    }
    first[pos] = f.n;
    switch (seriesRules.has(e.repeat) ? e.repeat : 'none') {
      case 'daily':
        file(series, 'd', pos);
        break;
      case 'weekly':
        file(series, f.weekKey, pos);
        break;
      case 'monthly':
        file(series, f.monthKey, pos);
        break;
      case 'yearly':
        file(series, f.yearKey, pos);
        break;
      default:
        file(singles, f.n, pos);
    }
  }
  index = { version, length: events.length, last: events[events.length - 1], singles, series, first };
  return index;
}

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

/** Writes the whole list; false when storage refused it (the user has been told). */
export function saveEvents(): boolean {
  eventsChanged();
  return storageWrite(EVENTS_KEY, JSON.stringify(events, storedMembers as string[]));
}

/** Absent, unreadable or non-array storage gives an empty list; storage is left as it is until the next write. */
export function loadEvents(): void {
  const stored = loadStored<unknown>(EVENTS_KEY, []);
  events.length = 0;
  if (Array.isArray(stored)) {
    for (const r of stored) if (r && typeof r === 'object' && !Array.isArray(r)) events.push(r as CalendarEvent);
  }
  eventsChanged();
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

/** Whether the event falls on the calendar day `day`; days are counted on the calendar, so clock changes cannot shift them. */
export function occursOn(event: CalendarEvent, day: LocalDate): boolean {
  const first = readFirst(event);
  if (!first) return false;
  const diff = dayDiff(first, day);
  if (diff < 0) return false;
  if (diff === 0) return true;
  switch (event.repeat) {
    case 'daily':
      return true;
    case 'weekly':
      return diff % 7 === 0;
    case 'monthly':
      return day.getDate() === first.getDate();
    case 'yearly':
      return day.getDate() === first.getDate() && day.getMonth() === first.getMonth();
    default:
      return false;
  }
}

/** All-day first, then by start text; ties keep list order. */
function displayOrder(a: CalendarEvent, b: CalendarEvent): number {
  if (!a.allDay !== !b.allDay) return a.allDay ? -1 : 1;
  return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
}

/** The events of one day in display order; the same answer as filtering `events` with `occursOn` and sorting stably. */
export function eventsOn(day: LocalDate): CalendarEvent[] {
  const ix = freshIndex();
  const f = dayFields(day);
  const n = f.n;
  const hits: number[] = [];
  const single = ix.singles.get(n);
  if (single) for (const pos of single) hits.push(pos);
  for (const key of ['d', f.weekKey, f.monthKey, f.yearKey]) {
    const list = ix.series.get(key);
    if (!list) continue;
    for (const pos of list) if (ix.first[pos] <= n) hits.push(pos);
  }
  hits.sort((p, q) => displayOrder(events[p], events[q]) || p - q);
  return hits.map((p) => events[p]);
}

// ---------------------------------------------------------------- changes

function closeEventDialog(): void {
  (document.getElementById('evDlg') as HTMLDialogElement | null)?.close();
}

const toTime = (m: number) => `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;

/** Appends a new record; returns whether it reached storage. */
export function addEvent(members: EventFields): boolean {
  events.push(canonical(newEventId(), members));
  const stored = saveEvents();
  firedReminders.clear();
  return stored;
}

/** Merges the members over the record with that id, in its place; its id never changes. */
export function updateEvent(id: string, members: Partial<EventFields>): boolean {
  const pos = events.findIndex((e) => e.id === id);
  if (pos >= 0) events[pos] = canonical(id, { ...events[pos], ...members });
  const stored = saveEvents();
  firedReminders.clear();
  return stored;
}

export function deleteEvent(id: string): void {
  const pos = events.findIndex((e) => e.id === id);
  if (pos < 0) return;
  const [record] = events.splice(pos, 1);
  saveEvents();
  closeEventDialog();
  render();
  showToast(label('deleted'), label('undo'), () => {
    // The remembered position, counted in the list as it is now.
    events.splice(Math.min(pos, events.length), 0, record);
    saveEvents();
    render();
  });
}

export function duplicateEvent(id: string): void {
  const source = events.find((e) => e.id === id);
  if (!source) return;
  events.push(canonical(newEventId(), source));
  saveEvents();
  firedReminders.clear();
  closeEventDialog();
  render();
  showToast(label('duplicated'));
}

/**
 * Shifts the record's own date by the days between the two keys (so a dragged occurrence moves
 * the whole series) and, for a timed event, optionally sets a new start keeping the duration.
 */
export function moveEvent(id: string, fromKey: DateKey, toKey: DateKey, newStart?: number): void {
  const record = events.find((e) => e.id === id);
  if (!record) return;
  const before = { date: record.date, start: record.start, end: record.end };
  const shift = dayDiff(parseDateKey(fromKey), parseDateKey(toKey));
  const timed = newStart !== undefined && newStart !== null && Number.isFinite(newStart);
  if (shift === 0 && !timed) return;

  record.date = dateKey(addDays(parseDateKey(record.date), shift));
  if (timed && !record.allDay) {
    let duration = record.end && record.start ? minutesOf(record.end) - minutesOf(record.start) : 0;
    if (!(duration > 0)) duration = 0;
    const startMinutes = Math.min(1425, Math.max(0, Math.round(newStart)));
    const endMinutes = Math.min(1439, startMinutes + duration);
    record.start = toTime(startMinutes);
    if (record.end) record.end = toTime(endMinutes);
  }
  saveEvents();
  firedReminders.clear();
  render();
  showToast(label('moved'), label('undo'), () => {
    // Applies to the record with that id as it is now: an edit since the move replaced the object.
    const current = events.find((e) => e.id === id);
    if (!current) return;
    Object.assign(current, before);
    saveEvents();
    render();
  });
}

/** Import's one step: every record appended, one write, reminders re-armed. */
export function appendEvents(records: CalendarEvent[]): boolean {
  for (const r of records) events.push(r);
  const stored = saveEvents();
  firedReminders.clear();
  return stored;
}

