// Repeat rules on calendar day numbers (days since 1970-01-01 on the calendar, never instants),
// so no clock change can shift an occurrence. A record is compiled once into the numbers its rule
// needs; `startsOn` answers for one day, `startsFrom` walks the occurrences in order.
import type { DateKey } from './dates';
import { lunarMonthStart, toLunar } from './lunar';

/** Details of a repeat; members in their stored order, each present only when used. */
export interface RepeatRule {
  /** Every N days/weeks/months/years, N ≥ 2. */
  interval?: number;
  /** Weekly: weekdays 0 = Sunday .. 6 = Saturday, sorted, unique, including the first day's. */
  days?: number[];
  /** Monthly: the nth (1..4, or −1 = last) weekday of the first day, instead of its day of month. */
  nth?: number;
  /** Yearly: on the lunar month and day of the first day. */
  lunar?: true;
  /** With `lunar`: day 30 when the first day is a 29 that stood in for it (the month had 29 days). */
  lunarDay?: 30;
  /** The last day an occurrence may start. */
  until?: DateKey;
  /** Occurrences in all, the first included. */
  count?: number;
}

/** The members a rule reads from a record. */
export interface RuleSource {
  date: unknown;
  repeat: unknown;
  endDate?: unknown;
  rule?: RepeatRule;
  exdates?: unknown;
}

// ---------------------------------------------------------------- day numbers

const mod = (a: number, b: number) => ((a % b) + b) % b;

/** Day number of a civil date; months and days out of range carry over as in `parseDateKey`. */
export function dayNumberOf(y: number, m: number, d: number): number {
  y += Math.floor((m - 1) / 12);
  m = mod(m - 1, 12) + 1;
  // Days from the civil date, after H. Hinnant's days_from_civil.
  const yy = y - (m <= 2 ? 1 : 0);
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5);
  return era * 146097 + yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy + d - 1 - 719468;
}

export interface Civil {
  y: number;
  m: number;
  d: number;
}

/** The civil date of a day number (H. Hinnant's civil_from_days). */
export function civilOf(n: number): Civil {
  const z = n + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d };
}

/** 0 = Sunday .. 6 = Saturday; day 0 (1970-01-01) was a Thursday. */
export const weekdayOf = (n: number) => mod(n + 4, 7);

export function daysInMonth(y: number, m: number): number {
  return dayNumberOf(y, m + 1, 1) - dayNumberOf(y, m, 1);
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

export function keyOfDay(n: number): DateKey {
  const { y, m, d } = civilOf(n);
  return `${pad(y, 4)}-${pad(m)}-${pad(d)}`;
}

/** The day a DateKey names, read like `parseDateKey` (with carry-over); undefined when unreadable. */
export function dayOfKey(k: unknown): number | undefined {
  if (typeof k !== 'string') return undefined;
  // The usual YYYY-MM-DD without building parts: a list of 100,000 records is read often.
  if (k.length === 10 && k.charCodeAt(4) === 45 && k.charCodeAt(7) === 45) {
    const y = digitsAt(k, 0, 4);
    const m = digitsAt(k, 5, 2);
    const d = digitsAt(k, 8, 2);
    if (y >= 0 && m >= 0 && d >= 0) return dayNumberOf(y, m, d);
  }
  const [y, m, d] = k.split('-').map(Number);
  if (!Number.isFinite(y) || !Number.isFinite(m) || !Number.isFinite(d) || Math.abs(y) > 200_000) return undefined;
  return dayNumberOf(Math.trunc(y), Math.trunc(m), Math.trunc(d));
}

/** The decimal number written by `length` ASCII digits at `at`, or −1. */
function digitsAt(k: string, at: number, length: number): number {
  let v = 0;
  for (let i = at; i < at + length; i++) {
    const c = k.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}

/** The day number of a local date (its calendar fields). */
export const dayOfDate = (x: Date) => dayNumberOf(x.getFullYear(), x.getMonth() + 1, x.getDate());

/** The lunar date of a day. */
export function lunarOfDay(n: number) {
  const { y, m, d } = civilOf(n);
  const x = new Date(y, m - 1, d);
  if (y >= 0 && y < 100) x.setFullYear(y, m - 1, d);
  return toLunar(x);
}

/** Monday of the week that holds day n: weeks of an every-N-weeks rule start on Monday. */
const mondayOf = (n: number) => n - mod(weekdayOf(n) - 1, 7);

// ---------------------------------------------------------------- compiled rules

export type RuleKind = 'once' | 'daily' | 'weekly' | 'monthly' | 'nth' | 'yearly' | 'lunar';

export interface Compiled {
  kind: RuleKind;
  first: number;
  /** Extra days an occurrence covers (0 for a one-day event). */
  span: number;
  step: number;
  /** Weekly: bit w set for weekday w. */
  days: number;
  /** Month 1..12 and day of month of the first day; its weekday. */
  month: number;
  dom: number;
  wd: number;
  /** Monthly by position: 1..4 or −1. */
  nth: number;
  /** Lunar anchor: month and day, and the lunar year of the first day. */
  lm: number;
  ld: number;
  ly: number;
  /** The last day an occurrence may start. */
  last: number;
  /** Start days left out. */
  ex: Set<number> | null;
}

const repeats: Record<string, RuleKind> = { daily: 'daily', weekly: 'weekly', monthly: 'monthly', yearly: 'yearly' };

/** Most occurrences a count can ask for; a longer count would only cost time. */
export const MAX_COUNT = 5000;

/** The rule of a record as numbers, or null when its date cannot be read. */
export function compile(e: RuleSource): Compiled | null {
  const first = dayOfKey(e?.date);
  if (first === undefined) return null;
  const rule: RepeatRule = e.rule && typeof e.rule === 'object' ? e.rule : {};
  let kind: RuleKind = typeof e.repeat === 'string' ? (repeats[e.repeat] ?? 'once') : 'once';
  if (kind === 'monthly' && rule.nth !== undefined) kind = 'nth';
  if (kind === 'yearly' && rule.lunar === true) kind = 'lunar';
  const end = e.endDate === undefined ? undefined : dayOfKey(e.endDate);
  const { m, d } = kind === 'once' ? { m: 0, d: 0 } : civilOf(first);
  const c: Compiled = {
    kind,
    first,
    span: end !== undefined && end > first ? end - first : 0,
    step: Number.isInteger(rule.interval) && rule.interval! > 1 ? rule.interval! : 1,
    days: 1 << weekdayOf(first),
    month: m,
    dom: d,
    wd: weekdayOf(first),
    nth: rule.nth === -1 ? -1 : Number(rule.nth) || 0,
    lm: 0,
    ld: 0,
    ly: 0,
    last: Infinity,
    ex: null,
  };
  if (kind === 'once') return c;
  if (kind === 'weekly' && Array.isArray(rule.days)) {
    for (const w of rule.days) if (Number.isInteger(w) && w >= 0 && w <= 6) c.days |= 1 << w;
  }
  if (kind === 'lunar') {
    const l = lunarOfDay(first);
    c.lm = l.m;
    c.ld = rule.lunarDay === 30 && standsInFor30(first) ? 30 : l.d;
    c.ly = l.y;
  }
  const until = dayOfKey(rule.until);
  if (until !== undefined) c.last = Math.max(until, first);
  if (Array.isArray(e.exdates) && e.exdates.length) {
    c.ex = new Set();
    for (const k of e.exdates) {
      const n = dayOfKey(k);
      if (n !== undefined) c.ex.add(n);
    }
  }
  if (Number.isInteger(rule.count) && rule.count! >= 1 && until === undefined) {
    // The count includes left-out days, so it ends the series at the count-th start.
    let seen = 0;
    for (const s of startsFrom(c, first)) {
      c.last = s.day;
      if (++seen >= Math.min(rule.count!, MAX_COUNT)) break;
    }
  }
  return c;
}

/** The day of a lunar anniversary in lunar year y, and whether day 30 had to become 29. */
function lunarDay(c: Compiled, y: number): { day: number; moved: boolean } | undefined {
  const month = lunarMonthStart(y, c.lm, false);
  if (!month) return undefined;
  const moved = c.ld > month.length;
  // Julian day numbers count from noon of 4714 BC; ours from 1970-01-01.
  return { day: month.start - 2440588 + (moved ? month.length : c.ld) - 1, moved };
}

/** Whether the rule (not its end or left-out days) starts an occurrence on day n ≥ first. */
function ruleMatches(c: Compiled, n: number): boolean {
  if (n === c.first) return true;
  if (n < c.first) return false;
  switch (c.kind) {
    case 'daily':
      return (n - c.first) % c.step === 0;
    case 'weekly':
      return ((c.days >> weekdayOf(n)) & 1) === 1 && ((mondayOf(n) - mondayOf(c.first)) / 7) % c.step === 0;
    case 'monthly':
    case 'nth':
    case 'yearly': {
      const x = civilOf(n);
      const f = civilOf(c.first);
      const months = (x.y - f.y) * 12 + x.m - f.m;
      if (c.kind === 'yearly') return x.m === c.month && x.d === c.dom && (x.y - f.y) % c.step === 0;
      if (months % c.step !== 0) return false;
      if (c.kind === 'monthly') return x.d === c.dom;
      if (weekdayOf(n) !== c.wd) return false;
      return c.nth === -1 ? x.d + 7 > daysInMonth(x.y, x.m) : Math.ceil(x.d / 7) === c.nth;
    }
    case 'lunar': {
      const l = lunarOfDay(n);
      if (l.leap || l.m !== c.lm || (l.y - c.ly) % c.step !== 0 || l.y <= c.ly) return false;
      if (l.d === c.ld) return true;
      // Day 30 in a month of 29 days: the 29th, the month's last day.
      return c.ld === 30 && standsInFor30(n);
    }
    default:
      return false;
  }
}

/** Whether an occurrence starts on day n. */
export function startsOn(c: Compiled, n: number): boolean {
  return n <= c.last && !c.ex?.has(n) && ruleMatches(c, n);
}

/** Whether the lunar anniversary starting on day n fell on day 29 for a day 30. */
export function movedOn(c: Compiled, n: number): boolean {
  return c.kind === 'lunar' && c.ld === 30 && lunarOfDay(n).d === 29;
}

/** Whether day n is the 29th and last day of its lunar month, where a day 30 falls. */
export function standsInFor30(n: number): boolean {
  return lunarOfDay(n).d === 29 && lunarOfDay(n + 1).d === 1;
}

export interface Start {
  day: number;
  moved: boolean;
}

/**
 * Start days of the rule from day `from` on, in order, left-out days included (the count counts
 * them) and the end ignored; the caller stops. Jumps by whole periods rather than walking days.
 */
export function* startsFrom(c: Compiled, from: number): Generator<Start> {
  if (c.first >= from) yield { day: c.first, moved: movedOn(c, c.first) };
  if (c.kind === 'once') return;
  const lo = Math.max(from, c.first + 1);
  const f = civilOf(c.first);
  switch (c.kind) {
    case 'daily': {
      let n = c.first + Math.ceil((lo - c.first) / c.step) * c.step;
      for (;;) {
        yield { day: n, moved: false };
        n += c.step;
      }
    }
    case 'weekly': {
      const base = mondayOf(c.first);
      let week = Math.max(0, Math.floor((mondayOf(lo) - base) / 7 / c.step) * c.step);
      for (;;) {
        for (let i = 0; i < 7; i++) {
          const n = base + week * 7 + i;
          if (n >= lo && ((c.days >> weekdayOf(n)) & 1) === 1) yield { day: n, moved: false };
        }
        week += c.step;
      }
    }
    case 'monthly':
    case 'nth':
    case 'yearly': {
      const l = civilOf(lo);
      const unit = c.kind === 'yearly' ? 12 : 1;
      const period = c.step * unit;
      let months = Math.max(0, Math.floor(((l.y - f.y) * 12 + l.m - f.m) / period) * period);
      // A series can go months without an occurrence (the 31st, 29 February); a bound keeps a
      // corrupt rule from looping, far beyond any real gap (eight years for 29 February).
      for (let misses = 0; misses < 200; months += period) {
        const y = f.y + Math.floor((f.m - 1 + months) / 12);
        const m = mod(f.m - 1 + months, 12) + 1;
        let n: number;
        if (c.kind === 'nth') {
          const firstWd = dayNumberOf(y, m, 1);
          const offset = mod(c.wd - weekdayOf(firstWd), 7);
          n = c.nth === -1 ? firstWd + offset + 7 * Math.floor((daysInMonth(y, m) - 1 - offset) / 7) : firstWd + offset + 7 * (c.nth - 1);
        } else {
          if (c.dom > daysInMonth(y, m)) {
            misses++;
            continue;
          }
          n = dayNumberOf(y, m, c.dom);
        }
        misses = 0;
        if (n >= lo) yield { day: n, moved: false };
      }
      return;
    }
    case 'lunar': {
      let y = c.ly + Math.max(c.step, Math.floor((lunarOfDay(lo).y - 1 - c.ly) / c.step) * c.step);
      for (let misses = 0; misses < 200; y += c.step) {
        const at = lunarDay(c, y);
        if (!at) {
          misses++;
          continue;
        }
        misses = 0;
        if (at.day >= lo) yield at;
      }
      return;
    }
  }
}

// ---------------------------------------------------------------- checking what comes from outside

const DATE_SHAPE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;
const STAMP_SHAPE = /^[0-9]{8}T[0-9]{6}Z$/;
/** Bounds on outside values, far beyond real use, so a file cannot make a rule or a list explode. */
const MAX_INTERVAL = 1000;
const MAX_EXDATES = 10_000;
const MAX_TEXT = 1000;

const dateKeyOf = (v: unknown): DateKey | undefined => (typeof v === 'string' && DATE_SHAPE.test(v) ? v : undefined);
const shortText = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' && v.length <= MAX_TEXT ? v : undefined);

/**
 * A repeat rule from outside, with every bad member dropped and the rest normalised; undefined
 * when nothing of it is left. `repeat` and the first day decide which members can apply.
 */
export function cleanRule(v: unknown, repeat: string, first: number): RepeatRule | undefined {
  if (!v || typeof v !== 'object' || Array.isArray(v) || !(repeat in repeats)) return undefined;
  const s = v as Record<string, unknown>;
  const out: RepeatRule = {};
  if (Number.isInteger(s.interval) && (s.interval as number) >= 2 && (s.interval as number) <= MAX_INTERVAL) out.interval = s.interval as number;
  if (repeat === 'weekly' && Array.isArray(s.days)) {
    const days = new Set<number>([weekdayOf(first)]);
    for (const w of s.days) if (Number.isInteger(w) && w >= 0 && w <= 6) days.add(w);
    // The first day's weekday alone is plain weekly.
    if (days.size > 1) out.days = [...days].sort((a, b) => a - b);
  }
  if (repeat === 'monthly' && (s.nth === -1 || (Number.isInteger(s.nth) && (s.nth as number) >= 1 && (s.nth as number) <= 4))) {
    // Only the position the first day really has: the series must hold its own first day.
    const { y, m, d } = civilOf(first);
    const fits = s.nth === -1 ? d + 7 > daysInMonth(y, m) : Math.ceil(d / 7) === s.nth;
    if (fits) out.nth = s.nth as number;
  }
  if (repeat === 'yearly' && s.lunar === true) {
    out.lunar = true;
    if (s.lunarDay === 30 && standsInFor30(first)) out.lunarDay = 30;
  }
  const until = dateKeyOf(s.until);
  const untilDay = dayOfKey(until);
  if (until !== undefined && untilDay !== undefined && untilDay >= first) out.until = until;
  else if (Number.isInteger(s.count) && (s.count as number) >= 1) out.count = Math.min(s.count as number, MAX_COUNT);
  return Object.keys(out).length ? out : undefined;
}

/** The members that come after the first eleven, in their stored order. */
export interface NewMembers {
  endDate?: DateKey;
  rule?: RepeatRule;
  exdates?: DateKey[];
  series?: string;
  orig?: DateKey;
  uid?: string;
  seq?: number;
  stamp?: string;
  cal?: string;
}

/** Names of the members after the first eleven, in order, and of the rule's. */
export const newMemberNames = ['endDate', 'rule', 'exdates', 'series', 'orig', 'uid', 'seq', 'stamp', 'cal'] as const;
export const ruleMemberNames = ['interval', 'days', 'nth', 'lunar', 'lunarDay', 'until', 'count'] as const;

/**
 * The members after the first eleven, checked and normalised, taken from `s` for a record whose
 * checked `date`, `allDay`, `end` and `repeat` are given. Only members that are used and valid
 * come back, so a record without them stays exactly as it was.
 */
export function cleanNewMembers(
  s: Record<string, unknown>,
  record: { id: string; date: DateKey; allDay: boolean; end: string; repeat: string },
): NewMembers {
  const out: NewMembers = {};
  const first = dayOfKey(record.date);
  if (first === undefined) return out;
  const endDate = dateKeyOf(s.endDate);
  const endDay = dayOfKey(endDate);
  // A timed event reaches into a later day only with an end time on that day.
  if (endDate !== undefined && endDay !== undefined && endDay > first && (record.allDay || record.end !== '')) out.endDate = endDate;
  const repeating = record.repeat in repeats;
  if (repeating) {
    const rule = cleanRule(s.rule, record.repeat, first);
    if (rule) out.rule = rule;
    if (Array.isArray(s.exdates)) {
      const days = [...new Set(s.exdates.filter((k): k is string => dateKeyOf(k) !== undefined))].sort().slice(0, MAX_EXDATES);
      if (days.length) out.exdates = days;
    }
  } else {
    // A replaced occurrence is a one-off bound to another record's occurrence.
    const series = shortText(s.series);
    const orig = dateKeyOf(s.orig);
    if (series !== undefined && orig !== undefined && series !== record.id) {
      out.series = series;
      out.orig = orig;
    }
  }
  const uid = shortText(s.uid);
  if (uid !== undefined) out.uid = uid;
  if (Number.isInteger(s.seq) && (s.seq as number) >= 0 && (s.seq as number) <= 2 ** 31 - 1) out.seq = s.seq as number;
  if (typeof s.stamp === 'string' && STAMP_SHAPE.test(s.stamp)) out.stamp = s.stamp;
  const cal = shortText(s.cal);
  if (cal !== undefined) out.cal = cal;
  return out;
}
