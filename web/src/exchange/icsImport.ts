// VEVENTs to event records: times into the local zone, RRULE into the app's rules, EXDATE,
// RECURRENCE-ID overrides, VALARM and colours. What the app cannot hold is approximated and
// counted as simplified; what makes no sense is skipped and counted.
import { param, parseICalendar, prop, props, unescapeText, unfoldBytes, type IcsComponent, type IcsProperty } from './icsText';
import { localWall, resolveZone, wallToInstant, zoneOffset, type WallTime } from './icsZones';
import { nearestColor } from './colors';
import {
  addCivil, civilKey, civilNumber, eventColorList, isLastOfMonth, keyCivil, nthOfMonth, reminderChoices,
  validCivil, weekday, type Civil, type IcsRecord, type IcsRule,
} from './icsRecord';

export { IcsError } from './icsText';

/** Years outside this range are taken for nonsense. */
const MIN_YEAR = 1900;
const MAX_YEAR = 2199;
/** Counts above this are taken for nonsense (the model itself keeps fewer occurrences). */
const ABSURD_COUNT = 1_000_000;
const MAX_INTERVAL = 1000;

export interface IcsImport {
  /** Series and one-off records; an override's `series` holds its series' UID until merged. */
  records: IcsRecord[];
  simplified: number;
  skipped: number;
}

class Skip extends Error {}

type TimeValue =
  | { kind: 'date'; day: Civil }
  | { kind: 'time'; wall: WallTime; zone: string | null /* null: floating */; approx: boolean };

interface Ctx {
  /** TZID -> IANA zone, or a fixed offset in minutes read from the file's VTIMEZONE. */
  zones: Map<string, { zone?: string; offset?: number }>;
  calendarColor?: string;
}

const dayCodes = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

// ---------------------------------------------------------------- values

function parseDateTime(v: string): { day: Civil; time?: { hh: number; mm: number; ss: number }; utc: boolean } | undefined {
  const m = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})?(Z)?)?$/.exec(v.trim());
  if (!m) return undefined;
  const day = { y: +m[1], m: +m[2], d: +m[3] };
  if (!validCivil(day)) return undefined;
  if (m[4] === undefined) return { day, utc: false };
  const time = { hh: +m[4], mm: +m[5], ss: m[6] ? +m[6] : 0 };
  if (time.hh > 23 || time.mm > 59 || time.ss > 60) return undefined;
  time.ss = Math.min(time.ss, 59);
  return { day, time, utc: m[7] === 'Z' };
}

function zoneOf(ctx: Ctx, tzid: string | undefined): { zone: string | null; approx: boolean; offset?: number } {
  if (tzid === undefined) return { zone: null, approx: false };
  let found = ctx.zones.get(tzid);
  if (!found) ctx.zones.set(tzid, (found = { zone: resolveZone(tzid) }));
  if (found.zone) return { zone: found.zone, approx: false };
  if (found.offset !== undefined) return { zone: 'UTC', approx: true, offset: found.offset };
  return { zone: null, approx: true };
}

function timeValue(ctx: Ctx, p: IcsProperty, text = p.value): TimeValue {
  const dt = parseDateTime(text);
  if (!dt) throw new Skip(`bad date ${text}`);
  if (dt.day.y < MIN_YEAR || dt.day.y > MAX_YEAR) throw new Skip(`date out of range ${text}`);
  if (!dt.time || param(p, 'VALUE')?.toUpperCase() === 'DATE') return { kind: 'date', day: dt.day };
  const wall: WallTime = { ...dt.day, ...dt.time };
  if (dt.utc) return { kind: 'time', wall, zone: 'UTC', approx: false };
  const z = zoneOf(ctx, param(p, 'TZID'));
  if (z.offset !== undefined) {
    // A zone only known by its offset: read the time as UTC shifted by it.
    const t = Date.UTC(wall.y, wall.m - 1, wall.d, wall.hh, wall.mm, wall.ss) - z.offset * 60000;
    const u = new Date(t);
    return {
      kind: 'time',
      wall: { y: u.getUTCFullYear(), m: u.getUTCMonth() + 1, d: u.getUTCDate(), hh: u.getUTCHours(), mm: u.getUTCMinutes(), ss: u.getUTCSeconds() },
      zone: 'UTC',
      approx: true,
    };
  }
  return { kind: 'time', wall, zone: z.zone, approx: z.approx };
}

/** The local wall time of a value (a floating time is already local). */
function toLocal(v: Extract<TimeValue, { kind: 'time' }>): WallTime {
  return v.zone === null ? v.wall : localWall(wallToInstant(v.wall, v.zone));
}

const dayOf = (w: WallTime): Civil => ({ y: w.y, m: w.m, d: w.d });
const hhmm = (w: WallTime) => `${String(w.hh).padStart(2, '0')}:${String(w.mm).padStart(2, '0')}`;

/** Seconds of an iCalendar DURATION, or undefined when it is not one. */
export function parseDuration(v: string): number | undefined {
  const m = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/.exec(v.trim());
  if (!m || v.trim().endsWith('P') || v.trim().endsWith('T')) return undefined;
  const s = (+(m[2] ?? 0) * 7 + +(m[3] ?? 0)) * 86400 + +(m[4] ?? 0) * 3600 + +(m[5] ?? 0) * 60 + +(m[6] ?? 0);
  return m[1] === '-' ? -s : s;
}

// ---------------------------------------------------------------- colours

/** CSS colour names a COLOR property may use (RFC 7986), as hex. */
const cssColors: Record<string, string> = {
  black: '#000000', white: '#ffffff', red: '#ff0000', darkred: '#8b0000', crimson: '#dc143c', firebrick: '#b22222',
  tomato: '#ff6347', salmon: '#fa8072', coral: '#ff7f50', orange: '#ffa500', darkorange: '#ff8c00', gold: '#ffd700',
  yellow: '#ffff00', brown: '#a52a2a', chocolate: '#d2691e', green: '#008000', darkgreen: '#006400', lime: '#00ff00',
  limegreen: '#32cd32', forestgreen: '#228b22', seagreen: '#2e8b57', olive: '#808000', teal: '#008080', darkcyan: '#008b8b',
  cyan: '#00ffff', aqua: '#00ffff', turquoise: '#40e0d0', blue: '#0000ff', navy: '#000080', darkblue: '#00008b',
  royalblue: '#4169e1', dodgerblue: '#1e90ff', steelblue: '#4682b4', skyblue: '#87ceeb', cornflowerblue: '#6495ed',
  purple: '#800080', indigo: '#4b0082', violet: '#ee82ee', darkviolet: '#9400d3', blueviolet: '#8a2be2',
  mediumpurple: '#9370db', orchid: '#da70d6', magenta: '#ff00ff', fuchsia: '#ff00ff', deeppink: '#ff1493',
  hotpink: '#ff69b4', pink: '#ffc0cb', mediumvioletred: '#c71585', gray: '#808080', grey: '#808080',
  darkgray: '#a9a9a9', darkgrey: '#a9a9a9', dimgray: '#696969', dimgrey: '#696969', slategray: '#708090', slategrey: '#708090',
  silver: '#c0c0c0', lightgray: '#d3d3d3', lightgrey: '#d3d3d3',
};

function colorOf(ev: IcsComponent, ctx: Ctx): string {
  const own =
    prop(ev, 'X-VELORIA-COLOR')?.value ??
    prop(ev, 'COLOR')?.value ??
    ev.props.find((p) => p.name.startsWith('X-') && p.name.endsWith('COLOR'))?.value ??
    ctx.calendarColor;
  const text = own === undefined ? undefined : unescapeText(own).trim().toLowerCase();
  return (text !== undefined && nearestColor(cssColors[text] ?? text)) || eventColorList[0];
}

// ---------------------------------------------------------------- rules

interface RuleOut {
  repeat: string;
  rule: IcsRule;
  /** The first day, when the rule's first match is later than DTSTART. */
  start: Civil;
  simplified: boolean;
}

function parseRRule(v: string): Map<string, string> {
  const parts = new Map<string, string>();
  for (const piece of v.split(';')) {
    const eq = piece.indexOf('=');
    if (eq > 0) parts.set(piece.slice(0, eq).trim().toUpperCase(), piece.slice(eq + 1).trim().toUpperCase());
  }
  return parts;
}

function parseByDay(v: string | undefined): { n: number; wd: number }[] | undefined {
  if (v === undefined) return undefined;
  const out: { n: number; wd: number }[] = [];
  for (const item of v.split(',')) {
    const m = /^([+-]?\d{1,2})?(SU|MO|TU|WE|TH|FR|SA)$/.exec(item);
    if (!m) throw new Skip(`bad BYDAY ${v}`);
    out.push({ n: m[1] ? Number(m[1]) : 0, wd: dayCodes.indexOf(m[2]) });
  }
  return out;
}

const numbers = (v: string | undefined) => (v === undefined ? undefined : v.split(',').map(Number));

/** The first day from `from` on (at most `limit` days on) that `match` accepts. */
function firstMatch(from: Civil, limit: number, match: (c: Civil) => boolean): Civil | undefined {
  for (let i = 0; i <= limit; i++) {
    const c = addCivil(from, i);
    if (match(c)) return c;
  }
  return undefined;
}

/**
 * An RRULE in terms of the app's rules. `start` is the local first day; `shift` is how many
 * days the conversion to local time moved it from the rule's own day (BYDAY and BYMONTHDAY
 * are read in the rule's zone).
 */
export function mapRule(text: string, start: Civil, shift: number, untilDay: (v: string) => Civil | undefined): RuleOut {
  const parts = parseRRule(text);
  const freq = parts.get('FREQ');
  let simplified = false;
  const interval = parts.has('INTERVAL') ? Number(parts.get('INTERVAL')) : 1;
  if (!Number.isInteger(interval) || interval < 1 || interval > MAX_INTERVAL) throw new Skip(`interval ${parts.get('INTERVAL')}`);
  const rule: IcsRule = {};
  let repeat: string;
  let first = start;
  const byDay = parseByDay(parts.get('BYDAY'));
  const byMonthDay = numbers(parts.get('BYMONTHDAY'));
  const byMonth = numbers(parts.get('BYMONTH'));
  const setPos = numbers(parts.get('BYSETPOS'));
  for (const unknown of ['BYHOUR', 'BYMINUTE', 'BYSECOND', 'BYWEEKNO', 'BYYEARDAY', 'RSCALE', 'SKIP']) if (parts.has(unknown)) simplified = true;
  const shiftDay = (wd: number) => (((wd + shift) % 7) + 7) % 7;
  let used = { byDay: false, byMonthDay: false, byMonth: false, setPos: false };

  switch (freq) {
    case 'SECONDLY':
    case 'MINUTELY':
      throw new Skip(`FREQ=${freq}`);
    case 'HOURLY':
      if (interval % 24 !== 0) return { repeat: 'none', rule: {}, start, simplified: true };
      repeat = 'daily';
      if (interval > 24) rule.interval = interval / 24;
      break;
    case 'DAILY':
      if (byDay && interval === 1 && byDay.every((b) => b.n === 0) && !byMonth && !byMonthDay) {
        repeat = 'weekly';
        used.byDay = true;
        const days = [...new Set(byDay.map((b) => shiftDay(b.wd)))].sort();
        first = firstMatch(start, 6, (c) => days.includes(weekday(c)))!;
        if (days.length > 1) rule.days = days;
      } else {
        repeat = 'daily';
        if (interval > 1) rule.interval = interval;
      }
      break;
    case 'WEEKLY': {
      repeat = 'weekly';
      if (interval > 1) rule.interval = interval;
      if (byDay) {
        used.byDay = true;
        if (byDay.some((b) => b.n !== 0)) simplified = true;
        const days = [...new Set(byDay.map((b) => shiftDay(b.wd)))].sort();
        first = firstMatch(start, 6, (c) => days.includes(weekday(c)))!;
        if (days.length > 1) rule.days = days;
      }
      break;
    }
    case 'MONTHLY':
    case 'YEARLY': {
      const yearly = freq === 'YEARLY';
      repeat = yearly ? 'yearly' : 'monthly';
      if (interval > 1) rule.interval = interval;
      const month = byMonth && byMonth.length === 1 ? byMonth[0] : undefined;
      if (yearly && byMonth && month === undefined) simplified = true;
      if (yearly) used.byMonth = true;
      if (byDay && byDay.length === 1 && (byDay[0].n !== 0 || (setPos && setPos.length === 1)) && !byMonthDay && shift === 0) {
        // The nth weekday of the month (of one month, for a yearly rule).
        const n = byDay[0].n !== 0 ? byDay[0].n : setPos![0];
        used = { ...used, byDay: true, setPos: !!setPos };
        if (n < -1 || n === 0 || n > 4 || (setPos && byDay[0].n !== 0)) {
          simplified = true;
          break;
        }
        const wd = byDay[0].wd;
        const fits = (c: Civil) => weekday(c) === wd && (n === -1 ? isLastOfMonth(c) : nthOfMonth(c) === n) && (month === undefined || c.m === month);
        first = firstMatch(start, yearly ? 800 : 400, fits) ?? start;
        repeat = 'monthly';
        rule.nth = n;
        if (yearly) {
          if (month === undefined) {
            simplified = true;
            repeat = 'monthly';
          } else rule.interval = 12 * interval;
        }
        if (!yearly && byMonth) simplified = true;
      } else if (byMonthDay || byDay) {
        used.byMonthDay = true;
        if (!byMonthDay || byDay || byMonthDay.length !== 1 || byMonthDay[0] < 1 || (!yearly && byMonth)) {
          simplified = true;
          break;
        }
        const md = byMonthDay[0] + shift;
        if (md < 1 || md > 31) {
          simplified = true;
          break;
        }
        first =
          firstMatch(start, yearly ? 3000 : 400, (c) => c.d === md && (month === undefined ? !yearly || c.m === start.m : c.m === month)) ?? start;
      } else if (month !== undefined) {
        first = firstMatch(start, 400, (c) => c.m === month && c.d === start.d) ?? start;
      }
      break;
    }
    default:
      throw new Skip(`FREQ=${freq}`);
  }
  if (!used.byMonth && byMonth) simplified = true;
  if (!used.setPos && setPos) simplified = true;
  if (!used.byDay && byDay && !used.byMonthDay) simplified = true;
  if (civilNumber(first) !== civilNumber(start)) simplified = true; // DTSTART itself did not match the rule

  const until = parts.get('UNTIL');
  const count = parts.get('COUNT');
  if (count !== undefined) {
    const n = Number(count);
    if (!Number.isInteger(n) || n < 1 || n > ABSURD_COUNT) throw new Skip(`COUNT=${count}`);
    rule.count = n;
    if (until !== undefined) simplified = true;
  } else if (until !== undefined) {
    const day = untilDay(until);
    if (!day) throw new Skip(`UNTIL=${until}`);
    if (civilNumber(day) < civilNumber(first)) return { repeat: 'none', rule: {}, start, simplified: true };
    rule.until = civilKey(day);
  }
  return { repeat, rule: ordered(rule), start: first, simplified };
}

/** The rule's members in their stored order. */
function ordered(r: IcsRule): IcsRule {
  const out: IcsRule = {};
  if (r.interval !== undefined) out.interval = r.interval;
  if (r.days !== undefined) out.days = r.days;
  if (r.nth !== undefined) out.nth = r.nth;
  if (r.lunar !== undefined) out.lunar = r.lunar;
  if (r.lunarDay !== undefined) out.lunarDay = r.lunarDay;
  if (r.until !== undefined) out.until = r.until;
  if (r.count !== undefined) out.count = r.count;
  return out;
}

// ---------------------------------------------------------------- one VEVENT

const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;

function textOf(ev: IcsComponent, name: string): string {
  const p = prop(ev, name);
  return p ? unescapeText(p.value).replace(/\r\n?/g, '\n').replace(CONTROL, '') : '';
}

function cutTitle(t: string): string {
  let s = t.slice(0, 120);
  if (/[\ud800-\udbff]$/.test(s)) s = s.slice(0, -1);
  return s;
}

function stampOf(ev: IcsComponent): string | undefined {
  const v = (prop(ev, 'LAST-MODIFIED') ?? prop(ev, 'DTSTAMP'))?.value.trim();
  return v && /^\d{8}T\d{6}Z$/.test(v) ? v : undefined;
}

function seqOf(ev: IcsComponent): number | undefined {
  const v = prop(ev, 'SEQUENCE')?.value.trim();
  if (v === undefined || !/^\d{1,9}$/.test(v)) return undefined;
  return Number(v);
}

function reminderOf(ev: IcsComponent, startInstant: number | undefined, durationS: number): { remind: number; approx: boolean } {
  const alarm = ev.comps.find((c) => c.name === 'VALARM' && prop(c, 'ACTION')?.value.trim().toUpperCase() !== 'NONE');
  const trigger = alarm && prop(alarm, 'TRIGGER');
  if (!trigger) return { remind: -1, approx: false };
  let before: number | undefined;
  if (param(trigger, 'VALUE')?.toUpperCase() === 'DATE-TIME') {
    const t = parseDateTime(trigger.value);
    if (t?.time && t.utc && startInstant !== undefined) {
      before = (startInstant - Date.UTC(t.day.y, t.day.m - 1, t.day.d, t.time.hh, t.time.mm, t.time.ss)) / 60000;
    }
  } else {
    const s = parseDuration(trigger.value);
    if (s !== undefined) before = (-s - (param(trigger, 'RELATED')?.toUpperCase() === 'END' ? durationS : 0)) / 60;
  }
  if (before === undefined || !Number.isFinite(before)) return { remind: -1, approx: true };
  let best = reminderChoices[0];
  // On a tie the earlier reminder wins.
  for (const c of reminderChoices) if (Math.abs(c - before) <= Math.abs(best - before)) best = c;
  return { remind: best, approx: best !== before };
}

interface Converted {
  rec: IcsRecord;
  uid?: string;
  /** Local first day of the replaced occurrence, for an override. */
  recurrenceId?: string;
  /** RANGE=THISANDFUTURE and the like. */
  simplified: boolean;
  /** Copies on the extra start days (RDATE) that the app's rules cannot hold. */
  extra?: IcsRecord[];
}

function convert(ev: IcsComponent, ctx: Ctx): Converted {
  const dtstartP = prop(ev, 'DTSTART');
  if (!dtstartP) throw new Skip('no DTSTART');
  const start = timeValue(ctx, dtstartP);
  let simplified = false;
  const rec: IcsRecord = {
    id: '',
    title: cutTitle(textOf(ev, 'SUMMARY')),
    loc: textOf(ev, 'LOCATION'),
    desc: textOf(ev, 'DESCRIPTION'),
    date: '',
    allDay: start.kind === 'date',
    start: '',
    end: '',
    color: colorOf(ev, ctx),
    repeat: 'none',
    remind: -1,
  };
  const dtendP = prop(ev, 'DTEND');
  const durP = prop(ev, 'DURATION');
  let first: Civil;
  let shift = 0;
  let startInstant: number | undefined;
  let durationS = 0;
  let startWall: WallTime | undefined;
  if (start.kind === 'date') {
    first = start.day;
    let last = first;
    if (dtendP) {
      const end = timeValue(ctx, dtendP);
      const endDay = end.kind === 'date' ? end.day : dayOf(end.wall);
      if (civilNumber(endDay) > civilNumber(first)) last = addCivil(endDay, -1);
    } else if (durP) {
      const s = parseDuration(durP.value);
      if (s === undefined) throw new Skip('bad DURATION');
      if (s >= 86400) last = addCivil(first, Math.ceil(s / 86400) - 1);
    }
    if (civilNumber(last) - civilNumber(first) > 3660) throw new Skip('event longer than ten years');
    rec.date = civilKey(first);
    if (civilNumber(last) > civilNumber(first)) rec.endDate = civilKey(last);
  } else {
    simplified ||= start.approx;
    const local = toLocal(start);
    startWall = local;
    first = dayOf(local);
    shift = civilNumber(first) - civilNumber(dayOf(start.wall));
    startInstant = start.zone === null ? undefined : wallToInstant(start.wall, start.zone);
    rec.date = civilKey(first);
    rec.start = hhmm(local);
    let endLocal: WallTime | undefined;
    if (dtendP) {
      const end = timeValue(ctx, dtendP);
      if (end.kind === 'time') {
        simplified ||= end.approx;
        endLocal = toLocal(end);
      } else endLocal = { ...end.day, hh: 0, mm: 0, ss: 0 };
    } else if (durP) {
      const s = parseDuration(durP.value);
      if (s === undefined) throw new Skip('bad DURATION');
      const base = Date.UTC(local.y, local.m - 1, local.d, local.hh, local.mm, local.ss);
      // The duration runs in elapsed time; across a clock change the local end moves with it.
      const endInstant = startInstant !== undefined ? startInstant + s * 1000 : undefined;
      if (endInstant !== undefined) endLocal = localWall(endInstant);
      else {
        const u = new Date(base + s * 1000);
        endLocal = { y: u.getUTCFullYear(), m: u.getUTCMonth() + 1, d: u.getUTCDate(), hh: u.getUTCHours(), mm: u.getUTCMinutes(), ss: u.getUTCSeconds() };
      }
    }
    if (endLocal) {
      const a = Date.UTC(local.y, local.m - 1, local.d, local.hh, local.mm);
      const b = Date.UTC(endLocal.y, endLocal.m - 1, endLocal.d, endLocal.hh, endLocal.mm);
      durationS = (b - a) / 1000;
      if (b - a > 3660 * 86_400_000) throw new Skip('event longer than ten years');
      if (b > a) {
        rec.end = hhmm(endLocal);
        const endDay = dayOf(endLocal);
        if (civilNumber(endDay) > civilNumber(first)) rec.endDate = civilKey(endDay);
      }
    }
  }
  if (first.y < MIN_YEAR || first.y > MAX_YEAR) throw new Skip('date out of range');

  // The local day of another date value of this event (EXDATE, RECURRENCE-ID, UNTIL).
  const localDay = (p: IcsProperty, text: string): Civil => {
    const v = timeValue(ctx, p, text);
    return v.kind === 'date' ? v.day : dayOf(toLocal(v));
  };

  const rrules = props(ev, 'RRULE');
  if (rrules.length > 1) simplified = true;
  if (rrules.length) {
    const untilDay = (u: string): Civil | undefined => {
      const t = parseDateTime(u);
      if (!t || t.day.y < MIN_YEAR || t.day.y > MAX_YEAR + 100) return undefined;
      if (!t.time) return t.day;
      const zoneValue: TimeValue = t.utc
        ? { kind: 'time', wall: { ...t.day, ...t.time }, zone: 'UTC', approx: false }
        : timeValue(ctx, dtstartP, u.replace(/Z$/, ''));
      if (zoneValue.kind === 'date') return zoneValue.day;
      const w = toLocal(zoneValue);
      // The last start allowed: a series starting later in the day than UNTIL ends the day before.
      if (startWall && w.hh * 60 + w.mm < startWall.hh * 60 + startWall.mm) return addCivil(dayOf(w), -1);
      return dayOf(w);
    };
    // Our own export writes a COUNT with exceptions as UNTIL and keeps the count beside it.
    const ownCount = prop(ev, 'X-VELORIA-COUNT')?.value.trim();
    const ruleValue = ownCount && /^\d{1,6}$/.test(ownCount) ? rrules[0].value.replace(/;?UNTIL=[^;]*/i, '') + `;COUNT=${ownCount}` : rrules[0].value;
    const r = mapRule(ruleValue, first, shift, untilDay);
    simplified ||= r.simplified;
    if (r.repeat !== 'none') {
      rec.repeat = r.repeat;
      if (Object.keys(r.rule).length) rec.rule = r.rule;
      if (civilNumber(r.start) !== civilNumber(first)) {
        const moved = civilNumber(r.start) - civilNumber(first);
        rec.date = civilKey(r.start);
        if (rec.endDate) rec.endDate = civilKey(addCivil(keyCivil(rec.endDate), moved));
      }
    }
  }
  // A lunar series as our sync writes it: one VEVENT, its days as RDATE beside our own rule.
  const ownLunar = !rrules.length && !!prop(ev, 'X-VELORIA-LUNAR') && !prop(ev, 'X-VELORIA-SERIES') && !prop(ev, 'RECURRENCE-ID');
  if (ownLunar) {
    rec.repeat = 'yearly';
    rec.rule = lunarRule(ev);
    const day = ownDay(prop(ev, 'X-VELORIA-FIRST')?.value);
    if (day && day !== rec.date) {
      // The day it was entered on, where this zone puts the start on another day.
      if (rec.endDate) rec.endDate = civilKey(addCivil(keyCivil(rec.endDate), civilNumber(keyCivil(day)) - civilNumber(first)));
      rec.date = day;
    }
  }
  if (rec.repeat !== 'none' && startInstant !== undefined && start.kind === 'time' && start.zone !== null) {
    // The app repeats at one local time: a zone whose clock changes on other days than ours
    // puts some occurrences an hour off.
    const gap = (t: number) => zoneOffset(start.zone!, t) + new Date(t).getTimezoneOffset();
    const g0 = gap(startInstant);
    const step = { daily: 1, weekly: 7, monthly: 31, yearly: 366 }[rec.repeat] ?? 1;
    const until = rec.rule?.until ? civilNumber(keyCivil(rec.rule.until)) - civilNumber(first) : Infinity;
    const span = Math.min(366, until, rec.rule?.count ? rec.rule.count * (rec.rule.interval ?? 1) * step : Infinity);
    for (let k = 1; k <= 12 && !simplified; k++) if (gap(startInstant + Math.round((k * span) / 12) * 86_400_000) !== g0) simplified = true;
  }
  if (prop(ev, 'EXRULE')) simplified = true;

  if (rec.repeat !== 'none') {
    const ex = new Set<string>();
    for (const p of props(ev, 'EXDATE')) {
      for (const v of p.value.split(',')) {
        try {
          ex.add(civilKey(localDay(p, v)));
        } catch {
          simplified = true;
        }
      }
    }
    if (ex.size) rec.exdates = [...ex].sort();
  }

  const alarm = reminderOf(ev, startInstant, durationS);
  if (!rec.allDay) {
    rec.remind = alarm.remind;
    simplified ||= alarm.approx;
  }

  // Extra start days (RDATE, a PERIOD by its start): each becomes an event of its own on that
  // day, of the same length; the day itself, a left-out day and repeats are dropped.
  const extra: IcsRecord[] = [];
  const seen = new Set([`${rec.date} ${rec.start}`, ...(rec.exdates ?? []).map((k) => `${k} ${rec.start}`)]);
  for (const p of ownLunar ? [] : props(ev, 'RDATE')) {
    simplified = true;
    for (const v of p.value.split(',')) {
      try {
        const t = timeValue(ctx, p, v.split('/')[0]);
        const w: WallTime = t.kind === 'date' ? { ...t.day, hh: startWall?.hh ?? 0, mm: startWall?.mm ?? 0, ss: 0 } : toLocal(t);
        const copy = extraStart(rec, w, durationS);
        if (seen.has(`${copy.date} ${copy.start}`) || extra.length >= MAX_EXTRA_STARTS) continue;
        seen.add(`${copy.date} ${copy.start}`);
        extra.push(copy);
      } catch (err) {
        if (!(err instanceof Skip)) throw err;
      }
    }
  }

  const uidP = prop(ev, 'UID');
  const out: Converted = { rec, uid: uidP ? unescapeText(uidP.value.trim()) : undefined, simplified };
  if (extra.length) out.extra = extra;
  const rid = prop(ev, 'RECURRENCE-ID');
  if (rid) {
    out.recurrenceId = civilKey(localDay(rid, rid.value));
    if (param(rid, 'RANGE')) out.simplified = true;
  }
  const seq = seqOf(ev);
  const stamp = stampOf(ev);
  if (out.uid) rec.uid = out.uid;
  if (seq !== undefined) rec.seq = seq;
  if (stamp !== undefined) rec.stamp = stamp;
  return out;
}

// ---------------------------------------------------------------- whole file

function readZones(cal: IcsComponent, ctx: Ctx): void {
  for (const tz of cal.comps) {
    if (tz.name !== 'VTIMEZONE') continue;
    const id = prop(tz, 'TZID')?.value.trim();
    if (!id || ctx.zones.has(id)) continue;
    const zone = resolveZone(id);
    if (zone) {
      ctx.zones.set(id, { zone });
      continue;
    }
    // Unknown name: the offset of its latest standard observance, as an approximation.
    let best: { start: string; offset: number } | undefined;
    for (const o of tz.comps) {
      const to = /^([+-])(\d{2})(\d{2})/.exec(prop(o, 'TZOFFSETTO')?.value.trim() ?? '');
      const st = prop(o, 'DTSTART')?.value.trim() ?? '';
      if (!to) continue;
      const offset = (to[1] === '-' ? -1 : 1) * (+to[2] * 60 + +to[3]);
      if (!best || (o.name === 'STANDARD' && st >= best.start)) best = { start: st, offset };
    }
    ctx.zones.set(id, best ? { offset: best.offset } : {});
  }
}

/** A stable stand-in for a missing UID, so that importing the same file twice finds the event. */
function contentUid(ev: IcsComponent): string {
  const basis = ['DTSTART', 'SUMMARY', 'RRULE'].map((n) => prop(ev, n)?.value ?? '').join('\u0001');
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  for (let i = 0; i < basis.length; i++) {
    const c = basis.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x01000193) >>> 0;
    h2 = Math.imul(h2 ^ c, 0x5bd1e995) >>> 0;
  }
  return `${h1.toString(36)}${h2.toString(36)}@no-uid`;
}

/** Extra start days kept from one VEVENT; more would only be a flood of copies. */
const MAX_EXTRA_STARTS = 1000;

/** A one-off copy of `rec` starting at local wall time `w` (its day for an all-day event), as long as `rec`. */
function extraStart(rec: IcsRecord, w: WallTime, durationS: number): IcsRecord {
  const { rule: _rule, exdates: _exdates, endDate: _endDate, ...fields } = rec;
  const copy: IcsRecord = { ...fields, repeat: 'none', date: civilKey(dayOf(w)) };
  const first = keyCivil(rec.date);
  if (w.y < MIN_YEAR || w.y > MAX_YEAR) throw new Skip('extra date out of range');
  if (rec.allDay) {
    if (rec.endDate) copy.endDate = civilKey(addCivil(dayOf(w), civilNumber(keyCivil(rec.endDate)) - civilNumber(first)));
    return copy;
  }
  copy.start = hhmm(w);
  if (rec.end) {
    const u = new Date(Date.UTC(w.y, w.m - 1, w.d, w.hh, w.mm) + durationS * 1000);
    const end: WallTime = { y: u.getUTCFullYear(), m: u.getUTCMonth() + 1, d: u.getUTCDate(), hh: u.getUTCHours(), mm: u.getUTCMinutes(), ss: 0 };
    copy.end = hhmm(end);
    if (civilNumber(dayOf(end)) > civilNumber(dayOf(w))) copy.endDate = civilKey(dayOf(end));
  }
  return copy;
}

/** A day our export wrote as YYYYMMDD, as a day key. */
function ownDay(v: string | undefined): string | undefined {
  const d = v?.trim();
  return d && /^\d{8}$/.test(d) ? `${d.slice(0, 4)}-${d.slice(4, 6)}-${d.slice(6, 8)}` : undefined;
}

/** The lunar rule our export keeps in X-VELORIA-LUNAR (no other reader knows it). */
function lunarRule(ev: IcsComponent): IcsRule {
  const rule: IcsRule = { lunar: true };
  // Servers keep an X- property as text, and may write its semicolons escaped.
  const text = parseRRule(unescapeText(prop(ev, 'X-VELORIA-LUNAR')?.value ?? ''));
  const interval = Number(text.get('INTERVAL'));
  if (Number.isInteger(interval) && interval >= 2 && interval <= MAX_INTERVAL) rule.interval = interval;
  if (text.get('LUNARDAY') === '30') rule.lunarDay = 30;
  const until = ownDay(text.get('UNTIL'));
  const count = Number(text.get('COUNT'));
  if (until) rule.until = until;
  else if (Number.isInteger(count) && count >= 1 && count <= ABSURD_COUNT) rule.count = count;
  return ordered(rule);
}

/** Lunar series that our export wrote as one VEVENT a year, rebuilt into one record each. */
function rebuildLunar(list: { ev: IcsComponent; c: Converted }[]): Converted[] {
  const out: Converted[] = [];
  const groups = new Map<string, { ev: IcsComponent; c: Converted }[]>();
  for (const item of list) {
    const key = unescapeText(prop(item.ev, 'X-VELORIA-SERIES')!.value.trim());
    const g = groups.get(key) ?? [];
    g.push(item);
    groups.set(key, g);
  }
  for (const [uid, g] of groups) {
    const years = g.filter((x) => !prop(x.ev, 'X-VELORIA-ORIG')).sort((a, b) => (a.c.rec.date < b.c.rec.date ? -1 : 1));
    const head = years.find((x) => prop(x.ev, 'X-VELORIA-LUNAR')) ?? years[0];
    if (!head) continue;
    const rec: IcsRecord = { ...head.c.rec, repeat: 'yearly', uid };
    rec.rule = lunarRule(head.ev);
    const first = ownDay(prop(head.ev, 'X-VELORIA-FIRST')?.value);
    if (first) rec.date = first;
    const ex = prop(head.ev, 'X-VELORIA-EXDATE')?.value.trim();
    if (ex) rec.exdates = ex.split(',').map(ownDay).filter((d): d is string => d !== undefined);
    delete rec.endDate;
    if (head.c.rec.endDate) {
      const len = civilNumber(keyCivil(head.c.rec.endDate)) - civilNumber(keyCivil(head.c.rec.date));
      rec.endDate = civilKey(addCivil(keyCivil(rec.date), len));
    }
    out.push({ rec: reorder(rec), uid, simplified: head.c.simplified });
    for (const o of g.filter((x) => prop(x.ev, 'X-VELORIA-ORIG'))) {
      const orig = o.ev && prop(o.ev, 'X-VELORIA-ORIG')!.value.trim();
      if (!/^\d{8}$/.test(orig)) continue;
      out.push({ rec: { ...o.c.rec, uid }, uid, recurrenceId: `${orig.slice(0, 4)}-${orig.slice(4, 6)}-${orig.slice(6, 8)}`, simplified: o.c.simplified });
    }
  }
  return out;
}

const memberOrder = ['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind', 'endDate', 'rule', 'exdates', 'series', 'orig', 'uid', 'seq', 'stamp'] as const;

/** The record with its members in the stored order. */
export function reorder(r: IcsRecord): IcsRecord {
  const out: Record<string, unknown> = {};
  for (const k of memberOrder) if (r[k] !== undefined) out[k] = r[k];
  return out as unknown as IcsRecord;
}

export interface ReadOptions {
  /** The colour of an event without one of its own (a server calendar's); the file's own calendar colour otherwise. */
  calendarColor?: string;
}

/** Reads an iCalendar file's bytes. Throws IcsError when the file is not a sound calendar. */
export function readICalendar(bytes: Uint8Array, options: ReadOptions = {}): IcsImport {
  const steps = reading(bytes, options);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

/**
 * Reads like readICalendar, handing the page back between steps of about 50 ms so that it keeps
 * painting (and a note can show `progress`, the share of the events read so far).
 */
export async function readICalendarInSteps(bytes: Uint8Array, progress: (share: number) => void): Promise<IcsImport> {
  const steps = reading(bytes);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
    progress(r.value);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

/** The reading itself, pausing now and then with the share of the events read so far. */
function* reading(bytes: Uint8Array, options: ReadOptions = {}): Generator<number, IcsImport> {
  const text = new TextDecoder('utf-8').decode(unfoldBytes(bytes));
  const calendars = parseICalendar(text);
  const result: IcsImport = { records: [], simplified: 0, skipped: 0 };
  const converted: Converted[] = [];
  const lunar: { ev: IcsComponent; c: Converted }[] = [];
  const total = calendars.reduce((n, cal) => n + cal.comps.length, 0);
  let done = 0;
  let since = performance.now();
  for (const cal of calendars) {
    const ctx: Ctx = { zones: new Map() };
    readZones(cal, ctx);
    const calColor = prop(cal, 'X-APPLE-CALENDAR-COLOR') ?? prop(cal, 'COLOR');
    if (options.calendarColor) ctx.calendarColor = options.calendarColor;
    else if (calColor) ctx.calendarColor = calColor.value;
    for (const ev of cal.comps) {
      if ((++done & 255) === 0 && performance.now() - since > 50) {
        yield done / total;
        since = performance.now();
      }
      if (ev.name !== 'VEVENT') continue;
      try {
        if (prop(ev, 'STATUS')?.value.trim().toUpperCase() === 'CANCELLED' && !prop(ev, 'RECURRENCE-ID')) throw new Skip('cancelled');
        const c = convert(ev, ctx);
        if (!c.uid) c.uid = c.rec.uid = contentUid(ev);
        if (prop(ev, 'STATUS')?.value.trim().toUpperCase() === 'CANCELLED') c.rec.repeat = 'cancelled';
        if (prop(ev, 'X-VELORIA-SERIES')) lunar.push({ ev, c });
        else converted.push(c);
        // Each extra start keeps a UID of its own, derived from the event's, so a second import finds it.
        for (const x of c.recurrenceId === undefined ? (c.extra ?? []) : []) {
          const uid = `${c.uid}/rdate-${x.date.replace(/-/g, '')}${x.allDay ? '' : 'T' + x.start.replace(':', '')}`;
          converted.push({ rec: { ...x, uid }, uid, simplified: false });
        }
      } catch (err) {
        if (!(err instanceof Skip)) throw err;
        result.skipped++;
      }
    }
  }
  converted.push(...rebuildLunar(lunar));

  // One version per series and per override (the newest); an override names its series by UID until merged.
  const masters = new Map<string, Converted>();
  const overrides = new Map<string, Converted>();
  for (const c of converted) {
    const map = c.recurrenceId === undefined ? masters : overrides;
    const key = c.recurrenceId === undefined ? c.uid! : `${c.uid}\u0000${c.recurrenceId}`;
    const prev = map.get(key);
    if (prev) {
      result.skipped++;
      if (!newer(c.rec, prev.rec)) continue;
    }
    map.set(key, c);
  }
  const out = new Map<Converted, IcsRecord>();
  for (const c of overrides.values()) {
    const master = masters.get(c.uid!);
    const orig = c.recurrenceId!;
    const exclude = () => (master!.rec.exdates = [...new Set([...(master!.rec.exdates ?? []), orig])].sort());
    if (c.rec.repeat === 'cancelled') {
      // A cancelled occurrence is only an exception date of its series.
      if (master && master.rec.repeat !== 'none') exclude();
      else result.skipped++;
      continue;
    }
    const rec: IcsRecord = { ...c.rec, repeat: 'none' };
    delete rec.rule;
    delete rec.exdates;
    rec.series = c.uid;
    rec.orig = orig;
    if (master && master.rec.repeat !== 'none') exclude();
    else if (master) {
      // An override of a series we could not repeat stands on its own.
      delete rec.series;
      delete rec.orig;
      result.simplified++;
    }
    // Without its series in the file, the merge may still find the series among the stored events.
    if (c.simplified) result.simplified++;
    out.set(c, reorder(rec));
  }
  for (const c of masters.values()) {
    out.set(c, reorder(c.rec));
    if (c.simplified) result.simplified++;
  }
  // The file's order, as far as each record's own VEVENT goes.
  for (const c of converted) {
    const r = out.get(c);
    if (r) result.records.push(r);
  }
  return result;
}

/** Whether version a is newer than version b (SEQUENCE, then LAST-MODIFIED / DTSTAMP). */
export function newer(a: { seq?: number; stamp?: string }, b: { seq?: number; stamp?: string }): boolean {
  const sa = a.seq ?? 0;
  const sb = b.seq ?? 0;
  if (sa !== sb) return sa > sb;
  return a.stamp !== undefined && (b.stamp === undefined || a.stamp > b.stamp);
}


export interface ImportPlan {
  /** The whole list after the import, in order: stored records (updated in place), then new ones. */
  list: IcsRecord[];
  put: IcsRecord[];
  removed: string[];
  added: number;
  updated: number;
  unchanged: number;
}

/** The UID a stored record is exported under. */
export const uidOf = (r: { id: string; uid?: string }) => r.uid ?? `${r.id}@veloria.calendar`;

/**
 * Merges imported records into the stored list by UID (and original day, for overrides): a
 * newer version replaces the stored one in its place and keeps its id; an older or equal one
 * changes nothing. A record made in this app (no stamp) gives way only to a higher SEQUENCE.
 */
export function planImport(records: readonly IcsRecord[], existing: readonly IcsRecord[], newId: (taken: Set<string>) => string): ImportPlan {
  const list = existing.slice();
  const byId = new Map(existing.map((r, i) => [r.id, i]));
  const taken = new Set(byId.keys());
  const masterAt = new Map<string, number>();
  const overrideAt = new Map<string, number>();
  existing.forEach((r, i) => {
    if (typeof r.series === 'string' && r.orig) {
      const s = byId.get(r.series);
      const uid = r.uid ?? (s !== undefined ? uidOf(existing[s]) : undefined);
      if (uid) overrideAt.set(`${uid}\u0000${r.orig}`, i);
    } else masterAt.set(uidOf(r), i);
  });
  const isNewer = (inc: IcsRecord, ex: IcsRecord) => (ex.stamp === undefined ? (inc.seq ?? 0) > (ex.seq ?? 0) : newer(inc, ex));
  const plan: ImportPlan = { list, put: [], removed: [], added: 0, updated: 0, unchanged: 0 };
  const appended: IcsRecord[] = [];
  const fresh = (r: IcsRecord) => {
    const id = newId(taken);
    taken.add(id);
    return { ...r, id } as IcsRecord;
  };
  /** uid -> what happened to its series here, and its id. */
  const seriesFate = new Map<string, { id: string; replaced: boolean; at?: number }>();
  const keptOverrides = new Set<number>();
  const newSeries = new Map<IcsRecord, IcsRecord>();
  for (const r of records) {
    if (r.series !== undefined) continue;
    const uid = r.uid!;
    const at = masterAt.get(uid);
    if (at === undefined) {
      const rec = fresh(r);
      newSeries.set(r, rec);
      seriesFate.set(uid, { id: rec.id, replaced: true });
      plan.added++;
    } else if (isNewer(r, list[at])) {
      list[at] = reorder({ ...r, id: list[at].id });
      plan.put.push(list[at]);
      seriesFate.set(uid, { id: list[at].id, replaced: true, at });
      plan.updated++;
    } else {
      seriesFate.set(uid, { id: list[at].id, replaced: false, at });
      plan.unchanged++;
    }
  }
  // New records are appended in the file's order.
  for (const r of records) {
    if (r.series === undefined) {
      const rec = newSeries.get(r);
      if (rec) appended.push(rec);
      continue;
    }
    const uid = r.series;
    let fate = seriesFate.get(uid);
    if (!fate) {
      const at = masterAt.get(uid);
      if (at !== undefined) seriesFate.set(uid, (fate = { id: list[at].id, replaced: false, at }));
    }
    const key = `${uid}\u0000${r.orig}`;
    const oat = overrideAt.get(key);
    if (!fate) {
      // Its series is neither in the file nor stored: the occurrence stands alone.
      const { series: _s, orig: _o, ...rest } = r;
      const at = masterAt.get(uid);
      if (at === undefined) {
        appended.push(fresh(rest as IcsRecord));
        plan.added++;
      } else plan.unchanged++;
      continue;
    }
    const rec = { ...r, series: fate.id };
    if (oat !== undefined) {
      keptOverrides.add(oat);
      if (fate.replaced || isNewer(r, list[oat])) {
        list[oat] = reorder({ ...rec, id: list[oat].id });
        plan.put.push(list[oat]);
        if (!fate.replaced) plan.updated++;
      }
    } else {
      appended.push(fresh(rec));
      if (!fate.replaced && fate.at !== undefined) {
        // A new override of a series kept as it was: its day leaves the series.
        const s = list[fate.at];
        const ex = [...new Set([...(s.exdates ?? []), r.orig!])].sort();
        list[fate.at] = reorder({ ...s, exdates: ex });
        plan.put.push(list[fate.at]);
        plan.updated++;
      }
    }
  }
  // Overrides of a replaced series that the new version no longer has are dropped with it.
  const replacedIds = new Set([...seriesFate.values()].filter((f) => f.replaced).map((f) => f.id));
  list.forEach((r, i) => {
    if (r.series !== undefined && replacedIds.has(r.series) && !keptOverrides.has(i) && byId.get(r.id) === i) plan.removed.push(r.id);
  });
  const removed = new Set(plan.removed);
  plan.list = list.filter((r) => !removed.has(r.id)).concat(appended);
  plan.put.push(...appended);
  return plan;
}
