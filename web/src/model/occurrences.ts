// Which events occur on which days, with their occurrence dates: the one expansion that the
// views, the agenda, the upcoming list, search and reminders share.
import type { DateKey, LocalDate } from './dates';
import { compile, dayOfDate, dayOfKey, daysInMonth, civilOf, keyOfDay, lunarOfDay, movedOn, standsInFor30, startsFrom, startsOn, weekdayOf, type Compiled } from './rules';
import { events, storeVersion, type CalendarEvent } from './store';

export interface Occurrence {
  /** The stored record (single, series, or a replaced occurrence). */
  event: CalendarEvent;
  /** First day of this occurrence. */
  date: DateKey;
  /** Last day of this occurrence (== date for a one-day occurrence). */
  endDate: DateKey;
  /** Original start day in the series (== date unless the event replaces an occurrence). */
  orig: DateKey;
  /** A lunar anniversary moved from day 30 to 29. */
  moved?: true;
}

function occurrence(event: CalendarEvent, c: Compiled, start: number, moved: boolean): Occurrence {
  const date = keyOfDay(start);
  const o: Occurrence = {
    event,
    date,
    endDate: c.span ? keyOfDay(start + c.span) : date,
    orig: typeof event.orig === 'string' && typeof event.series === 'string' ? event.orig : date,
  };
  if (moved) o.moved = true;
  return o;
}

function between(event: CalendarEvent, c: Compiled, lo: number, hi: number): Occurrence[] {
  const out: Occurrence[] = [];
  const top = Math.min(hi, c.last);
  for (const s of startsFrom(c, lo - c.span)) {
    if (s.day > top) break;
    if (!c.ex?.has(s.day)) out.push(occurrence(event, c, s.day, s.moved));
  }
  return out;
}

/** The occurrences of one record that overlap the days from..to, by start. */
export function expand(event: CalendarEvent, from: LocalDate, to: LocalDate): Occurrence[] {
  const c = compile(event);
  return c ? between(event, c, dayOfDate(from), dayOfDate(to)) : [];
}

/** Whether the record covers the calendar day `day` (an occurrence starts on it or runs through it). */
export function occursOn(event: CalendarEvent, day: LocalDate): boolean {
  const c = compile(event);
  return !!c && startCovering(c, dayOfDate(day)) !== undefined;
}

/** The start day of the occurrence that covers day n, the latest one when several do. */
function startCovering(c: Compiled, n: number): number | undefined {
  for (let s = n; s >= n - c.span && s >= c.first; s--) if (startsOn(c, s)) return s;
  return undefined;
}

// ---------------------------------------------------------------- day index
//
// A render asks for up to ~174 days; testing every record for every day would cost days x
// events. The index files one-off events under each day they cover (very long ones in a list
// of their own) and series without a span under the key that a matching day has (every day, a
// weekday, a day of month, a weekday position, a month and day, a lunar month and day), so a
// query only looks at records that can occur on it. Series that span several days are few and
// are tried one by one. It is rebuilt lazily after the list has changed.

/** One-off events longer than this are tried for every day instead of being filed under each. */
const FILED_SPAN = 62;

interface DayIndex {
  version: number;
  length: number;
  last: CalendarEvent | undefined;
  compiled: (Compiled | null)[];
  /** Day number -> positions of one-off records covering it, in list order. */
  singles: Map<number, number[]>;
  /** One-off records spanning more than FILED_SPAN days. */
  long: number[];
  /** Rule key -> positions of one-day series, in list order. */
  series: Map<string, number[]>;
  /**
   * The same series split for days that hold very many: per rule key, the ones that occur on every
   * matching day from their first on (no interval, end or left-out day) in display order, and the
   * others. Made when a bounded query first needs it.
   */
  plain?: Map<string, PlainGroup>;
  /** Series whose occurrences span several days. */
  spanning: number[];
  lunar: boolean;
  /** Display keys of timed records, made when first needed. */
  keys: string[];
}

let index: DayIndex | undefined;

function file<K>(map: Map<K, number[]>, key: K, pos: number): void {
  const list = map.get(key);
  if (list) list.push(pos);
  else map.set(key, [pos]);
}

function freshIndex(): DayIndex {
  const v = storeVersion();
  if (index && index.version === v && index.length === events.length && index.last === events[events.length - 1]) return index;
  const ix: DayIndex = {
    version: v,
    length: events.length,
    last: events[events.length - 1],
    compiled: new Array(events.length),
    singles: new Map(),
    long: [],
    series: new Map(),
    spanning: [],
    lunar: false,
    keys: [],
  };
  // Many records share a date and a plain rule; compile each such pair once (no key text is
  // built per record: that alone would dominate with 100,000 records).
  const plain = new Map<unknown, Map<unknown, Compiled | null>>();
  for (let pos = 0; pos < events.length; pos++) {
    const e = events[pos];
    let c: Compiled | null | undefined;
    if (e && typeof e === 'object' && e.rule === undefined && e.endDate === undefined && e.exdates === undefined) {
      let byRepeat = plain.get(e.date);
      if (!byRepeat) plain.set(e.date, (byRepeat = new Map()));
      c = byRepeat.get(e.repeat);
      if (c === undefined) byRepeat.set(e.repeat, (c = compile(e)));
    } else {
      c = e && typeof e === 'object' ? compile(e) : null;
    }
    ix.compiled[pos] = c;
    if (!c) continue;
    if (c.kind === 'once') {
      if (c.span > FILED_SPAN) ix.long.push(pos);
      else for (let n = c.first; n <= c.first + c.span; n++) file(ix.singles, n, pos);
      continue;
    }
    if (c.span) {
      ix.spanning.push(pos);
      continue;
    }
    switch (c.kind) {
      case 'daily':
        file(ix.series, 'd', pos);
        break;
      case 'weekly':
        for (let w = 0; w < 7; w++) if ((c.days >> w) & 1) file(ix.series, `w${w}`, pos);
        break;
      case 'monthly':
        file(ix.series, `m${c.dom}`, pos);
        break;
      case 'nth':
        file(ix.series, `n${c.nth}:${c.wd}`, pos);
        break;
      case 'yearly':
        file(ix.series, `y${c.month}-${c.dom}`, pos);
        break;
      case 'lunar':
        file(ix.series, `l${c.lm}-${c.ld}`, pos);
        // A first day inside a leap month has no key of its own: later years skip leap months.
        if (lunarOfDay(c.first).leap) file(ix.singles, c.first, pos);
        ix.lunar = true;
        break;
    }
  }
  index = ix;
  return ix;
}

/** Series of one rule key that occur on every matching day from their first day on. */
interface PlainGroup {
  /** Positions, in display order (all-day first, then by start, then list order). */
  allDay: number[];
  timed: number[];
  /** First days of each, sorted: how many have begun by a day is one binary search. */
  allDayFirsts: Float64Array;
  timedFirsts: Float64Array;
  /** The others of the key, tried one by one. */
  rest: number[];
}

const plainKinds = new Set(['daily', 'weekly', 'monthly', 'nth', 'yearly']);

function plainGroups(ix: DayIndex): Map<string, PlainGroup> {
  if (ix.plain) return ix.plain;
  const groups = new Map<string, PlainGroup>();
  for (const [key, list] of ix.series) {
    const allDay: number[] = [];
    const timed: number[] = [];
    const rest: number[] = [];
    for (const pos of list) {
      const c = ix.compiled[pos]!;
      if (c.step === 1 && c.last === Infinity && !c.ex && plainKinds.has(c.kind)) (events[pos].allDay ? allDay : timed).push(pos);
      else rest.push(pos);
    }
    const startKey = (pos: number) => String(events[pos].start ?? '');
    timed.sort((a, b) => {
      const x = startKey(a);
      const y = startKey(b);
      return x < y ? -1 : x > y ? 1 : a - b;
    });
    const firsts = (ps: number[]) => Float64Array.from(ps, (p) => ix.compiled[p]!.first).sort();
    groups.set(key, { allDay, timed, allDayFirsts: firsts(allDay), timedFirsts: firsts(timed), rest });
  }
  return (ix.plain = groups);
}

/** How many of the sorted `firsts` are at most n. */
function countUpTo(firsts: Float64Array, n: number): number {
  let lo = 0;
  let hi = firsts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (firsts[mid] <= n) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The series keys a day can match. */
function dayKeys(n: number, lunar: boolean): string[] {
  const { y, m, d } = civilOf(n);
  const wd = weekdayOf(n);
  const keys = ['d', `w${wd}`, `m${d}`, `y${m}-${d}`];
  if (d <= 28) keys.push(`n${Math.ceil(d / 7)}:${wd}`);
  if (d + 7 > daysInMonth(y, m)) keys.push(`n-1:${wd}`);
  if (lunar) {
    const l = lunarOfDay(n);
    if (!l.leap) {
      keys.push(`l${l.m}-${l.d}`);
      if (standsInFor30(n)) keys.push(`l${l.m}-30`);
    }
  }
  return keys;
}

interface Hit {
  pos: number;
  start: number;
  /** The display order's key: "0" for all-day, else "1" and the start text. */
  key: string;
}

function hit(pos: number, start: number, n: number): Hit {
  const e = events[pos];
  // A timed occurrence carried over from an earlier day comes first of the timed ones.
  return { pos, start, key: e.allDay ? '0' : start < n ? '1' : '1' + String(e.start ?? '') };
}

/**
 * Every occurrence covering day n, as (record position, start day) in no particular order;
 * `visit` is called for each.
 */
function visitHits(ix: DayIndex, n: number, visit: (pos: number, start: number) => void, groups?: Map<string, PlainGroup>): void {
  const single = ix.singles.get(n);
  if (single) for (const pos of single) visit(pos, ix.compiled[pos]!.first);
  for (const pos of ix.long) {
    const c = ix.compiled[pos]!;
    if (c.first <= n && n <= c.first + c.span) visit(pos, c.first);
  }
  for (const key of dayKeys(n, ix.lunar)) {
    const list = groups ? groups.get(key)?.rest : ix.series.get(key);
    if (list) for (const pos of list) if (startsOn(ix.compiled[pos]!, n)) visit(pos, n);
  }
  for (const pos of ix.spanning) {
    const c = ix.compiled[pos]!;
    // Each start within the span covers the day; usually there is one.
    for (let s = n - c.span; s <= n; s++) if (s >= c.first && startsOn(c, s)) visit(pos, s);
  }
}

function hitsOn(ix: DayIndex, n: number): Hit[] {
  const hits: Hit[] = [];
  visitHits(ix, n, (pos, start) => hits.push(hit(pos, start, n)));
  return hits;
}

/** Display order: all-day first, then timed by start, ties in list order. */
function displaySort(hits: Hit[]): void {
  if (hits.length > 1) hits.sort((p, q) => (p.key < q.key ? -1 : p.key > q.key ? 1 : p.pos - q.pos || p.start - q.start));
}

/** Every occurrence covering the day, in display order. */
export function occurrencesOn(day: LocalDate): Occurrence[] {
  const ix = freshIndex();
  const n = dayOfDate(day);
  const hits = hitsOn(ix, n);
  displaySort(hits);
  return hits.map((h) => occurrenceOfHit(ix, h));
}

function occurrenceOfHit(ix: DayIndex, h: Hit): Occurrence {
  const c = ix.compiled[h.pos]!;
  return occurrence(events[h.pos], c, h.start, movedOn(c, h.start));
}

export interface DayPage {
  /** The first occurrences of the day in display order. */
  list: Occurrence[];
  /** How many occurrences the day has in all. */
  total: number;
}

/**
 * The first `limit` occurrences covering the day in display order, and how many there are: what
 * a view draws of a day that may hold any number of them (100,000 daily series). Only the kept
 * ones are made and sorted. `which` keeps only all-day or only timed occurrences.
 */
export function occurrencesOnUpTo(day: LocalDate, limit: number, which?: 'allDay' | 'timed'): DayPage {
  const ix = freshIndex();
  const n = dayOfDate(day);
  const pos: number[] = [];
  const starts: number[] = [];
  const wanted = which === undefined ? undefined : which === 'allDay';
  const list = events;
  const groups = plainGroups(ix);
  visitHits(
    ix,
    n,
    (p, start) => {
      if (wanted !== undefined && !list[p].allDay !== !wanted) return;
      pos.push(p);
      starts.push(start);
    },
    groups,
  );
  // Of the plain series, only the first `limit` of each kind that have begun can be shown; the rest are counted.
  let counted = 0;
  for (const key of dayKeys(n, ix.lunar)) {
    const g = groups.get(key);
    if (!g) continue;
    for (const [ps, firsts] of [
      [g.allDay, g.allDayFirsts],
      [g.timed, g.timedFirsts],
    ] as const) {
      if (wanted !== undefined && (ps === g.allDay) !== wanted) continue;
      const begun = countUpTo(firsts, n);
      let taken = 0;
      for (let i = 0; i < ps.length && taken < limit && taken < begun; i++) {
        if (ix.compiled[ps[i]]!.first > n) continue;
        pos.push(ps[i]);
        starts.push(n);
        taken++;
      }
      counted += begun - taken;
    }
  }
  const total = pos.length + counted;
  if (limit <= 0) return { list: [], total };
  let hits: Hit[];
  if (pos.length <= limit) {
    hits = pos.map((p, i) => hit(p, starts[i], n));
  } else {
    // The display key of each, counted; the keys up to the one where `limit` is reached are taken
    // whole, and of that last key only the first ones in list order.
    const keys = pos.map((p, i) => displayKey(ix, list[p], p, starts[i], n));
    const counts = new Map<string, number>();
    for (const k of keys) counts.set(k, (counts.get(k) ?? 0) + 1);
    const ordered = [...counts.keys()].sort();
    let taken = 0;
    let last = '';
    for (const k of ordered) {
      last = k;
      if (taken + counts.get(k)! >= limit) break;
      taken += counts.get(k)!;
    }
    hits = [];
    const edge: Hit[] = [];
    const room = limit - taken;
    for (let i = 0; i < pos.length; i++) {
      const k = keys[i];
      if (k < last) hits.push({ pos: pos[i], start: starts[i], key: k });
      else if (k === last) keepFirst(edge, { pos: pos[i], start: starts[i], key: k }, room);
    }
    hits.push(...edge);
  }
  displaySort(hits);
  return { list: hits.map((h) => occurrenceOfHit(ix, h)), total };
}

/** Whether any occurrence covers the day. */
export function anyOn(day: LocalDate): boolean {
  const ix = freshIndex();
  const n = dayOfDate(day);
  const groups = plainGroups(ix);
  for (const key of dayKeys(n, ix.lunar)) {
    const g = groups.get(key);
    if (g && ((g.allDayFirsts.length && g.allDayFirsts[0] <= n) || (g.timedFirsts.length && g.timedFirsts[0] <= n))) return true;
  }
  let found = false;
  visitHits(ix, n, () => (found = true), groups);
  return found;
}

/** `hit`'s key, with the key text of each record made once per index. */
function displayKey(ix: DayIndex, e: CalendarEvent, pos: number, start: number, n: number): string {
  if (e.allDay) return '0';
  if (start < n) return '1';
  return (ix.keys[pos] ??= '1' + String(e.start ?? ''));
}

/** Keeps in `kept` (sorted by list position, then start) the `room` smallest hits seen. */
function keepFirst(kept: Hit[], h: Hit, room: number): void {
  const before = (a: Hit, b: Hit) => a.pos - b.pos || a.start - b.start;
  if (kept.length === room && before(h, kept[room - 1]) >= 0) return;
  let i = kept.length;
  while (i > 0 && before(h, kept[i - 1]) < 0) i--;
  kept.splice(i, 0, h);
  if (kept.length > room) kept.pop();
}

/** The events covering that day, in display order (a record twice when two of its occurrences do). */
export function eventsOn(day: LocalDate): CalendarEvent[] {
  const ix = freshIndex();
  const n = dayOfDate(day);
  const hits = hitsOn(ix, n);
  displaySort(hits);
  return hits.map((h) => events[h.pos]);
}

/** Every occurrence overlapping the days from..to, by start day, then display order of that day. */
export function occurrencesBetween(from: LocalDate, to: LocalDate): Occurrence[] {
  const ix = freshIndex();
  const lo = dayOfDate(from);
  const hi = dayOfDate(to);
  const found: { o: Occurrence; start: number; pos: number }[] = [];
  const add = (pos: number, start: number, moved: boolean) =>
    found.push({ o: occurrence(events[pos], ix.compiled[pos]!, start, moved), start, pos });
  for (let n = lo; n <= hi; n++) {
    const single = ix.singles.get(n);
    // A one-off is taken on its first day, or on the first day of the range it reaches into.
    if (!single) continue;
    for (const pos of single) {
      const c = ix.compiled[pos]!;
      // Series are expanded below.
      if (c.kind === 'once' && (c.first === n || (n === lo && c.first < lo))) add(pos, c.first, false);
    }
  }
  for (const pos of ix.long) {
    const c = ix.compiled[pos]!;
    if (c.first <= hi && c.first + c.span >= lo) add(pos, c.first, false);
  }
  for (let pos = 0; pos < ix.compiled.length; pos++) {
    const c = ix.compiled[pos];
    if (!c || c.kind === 'once' || c.first > hi) continue;
    for (const o of between(events[pos], c, lo, hi)) found.push({ o, start: dayOfKey(o.date)!, pos });
  }
  found.sort((p, q) => {
    if (p.start !== q.start) return p.start - q.start;
    const a = p.o.event;
    const b = q.o.event;
    if (!a.allDay !== !b.allDay) return a.allDay ? -1 : 1;
    const sa = String(a.start ?? '');
    const sb = String(b.start ?? '');
    return sa < sb ? -1 : sa > sb ? 1 : p.pos - q.pos;
  });
  return found.map((f) => f.o);
}

/** The occurrence of record `id` that covers the day `date` (the day a chip or block stands on). */
export function occurrenceOf(id: string, date: DateKey): Occurrence | null {
  const event = events.find((e) => e?.id === id);
  const n = dayOfKey(date);
  if (!event || n === undefined) return null;
  const c = compile(event);
  const start = c ? startCovering(c, n) : undefined;
  return start === undefined ? null : occurrence(event, c!, start, movedOn(c!, start));
}
