// Event records to an iCalendar file. Timed events are written in the local zone with its
// TZID and a VTIMEZONE (so a weekly 09:00 stays at 09:00 across clock changes in every
// reader); all-day events as DATE values with an exclusive DTEND.
import { escapeText, foldLine, paramValue } from './icsText';
import { localZone, vtimezoneLines, wallToInstant } from './icsZones';
import { uidOf } from './icsImport';
import { addCivil, civilCompact, civilKey as civilKeyOf, civilNumber, keyCivil, validCivil, weekday, type Civil, type IcsRecord } from './icsRecord';

export const PRODID = '-//Veloria//Veloria Calendar//EN';

/** How many years after the export's own year lunar series are written out, one VEVENT a year. */
export const LUNAR_YEARS_AHEAD = 30;

const dayCodes = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const cssNames: Record<string, string> = {
  '#1a73e8': 'royalblue', '#d93025': 'crimson', '#e37400': 'darkorange', '#188038': 'forestgreen',
  '#a142f4': 'blueviolet', '#d01884': 'mediumvioletred', '#007b83': 'teal', '#5f6368': 'dimgray',
};

export interface ExportOptions {
  /** Export time (DTSTAMP). */
  now: Date;
  /** Local first days of the occurrences of a lunar series between two days (inclusive), from the model. */
  lunarDays?: (record: IcsRecord, from: string, to: string) => string[];
  /** First day of the last occurrence of a series with a COUNT, excluded days included, from the model. */
  lastDay?: (record: IcsRecord) => string | undefined;
  /**
   * For a CalDAV server, whose items must keep to one UID: a lunar series is written as one
   * VEVENT with its following days as RDATE, and its changed occurrences as RECURRENCE-ID overrides.
   */
  oneUid?: boolean;
  /** The colour events of the calendar take when they have none of their own: not written as theirs. */
  calendarColor?: string;
}

export interface IcsExport {
  text: string;
  /** Records written (a lunar series counts once). */
  count: number;
}

const p2 = (n: number) => String(n).padStart(2, '0');

function utcStamp(t: number): string {
  const d = new Date(t);
  return `${d.getUTCFullYear()}${p2(d.getUTCMonth() + 1)}${p2(d.getUTCDate())}T${p2(d.getUTCHours())}${p2(d.getUTCMinutes())}${p2(d.getUTCSeconds())}Z`;
}

/** A stored day, read with carry-over like the rest of the app (2024-02-30 is 1 March). */
function dayOf(key: unknown): Civil | undefined {
  if (typeof key !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(key)) return undefined;
  const c = keyCivil(key);
  if (validCivil(c)) return c;
  const t = new Date(Date.UTC(c.y, c.m - 1, c.d));
  return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() };
}

function minutesOf(t: unknown): number | undefined {
  if (typeof t !== 'string' || !/^\d{2}:\d{2}$/.test(t)) return undefined;
  return Math.min(23 * 60 + 59, Number(t.slice(0, 2)) * 60 + Math.min(59, Number(t.slice(3))));
}

interface Writer {
  zone: string;
}

/** DTSTART-like property of a local day and time. */
function timeProp(w: Writer, name: string, day: Civil, minutes?: number): string {
  if (minutes === undefined) return `${name};VALUE=DATE:${civilCompact(day)}`;
  const local = `${civilCompact(day)}T${p2(Math.floor(minutes / 60))}${p2(minutes % 60)}00`;
  if (w.zone === 'UTC') return `${name}:${local}Z`;
  return `${name};TZID=${paramValue(w.zone)}:${local}`;
}

function ruleText(w: Writer, r: IcsRecord, first: Civil, startMin: number | undefined, lastDay?: ExportOptions['lastDay']): string | undefined {
  const rule = r.rule ?? {};
  const parts: string[] = [];
  const interval = Number.isInteger(rule.interval) && rule.interval! >= 2 ? rule.interval! : 1;
  switch (r.repeat) {
    case 'daily':
      parts.push('FREQ=DAILY');
      if (interval > 1) parts.push(`INTERVAL=${interval}`);
      break;
    case 'weekly': {
      parts.push('FREQ=WEEKLY');
      if (interval > 1) parts.push(`INTERVAL=${interval}`);
      const days = Array.isArray(rule.days) && rule.days.length ? rule.days : [weekday(first)];
      parts.push(`BYDAY=${[...new Set([...days, weekday(first)])].sort().map((d) => dayCodes[d]).join(',')}`);
      // Every-N-weeks rules count weeks from Monday, as the app does.
      if (interval > 1) parts.push('WKST=MO');
      break;
    }
    case 'monthly':
      parts.push('FREQ=MONTHLY');
      if (interval > 1) parts.push(`INTERVAL=${interval}`);
      if (rule.nth === -1 || (Number.isInteger(rule.nth) && rule.nth! >= 1 && rule.nth! <= 4)) parts.push(`BYDAY=${rule.nth}${dayCodes[weekday(first)]}`);
      else parts.push(`BYMONTHDAY=${first.d}`);
      break;
    case 'yearly':
      parts.push('FREQ=YEARLY');
      if (interval > 1) parts.push(`INTERVAL=${interval}`);
      // Explicit month and day: a series from 29 February stays on 29 February (leap years only).
      parts.push(`BYMONTH=${first.m}`, `BYMONTHDAY=${first.d}`);
      break;
    default:
      return undefined;
  }
  const until = dayOf(rule.until);
  if (until) {
    if (startMin === undefined) parts.push(`UNTIL=${civilCompact(until)}`);
    else {
      // The end of the last day, so that no reader drops an occurrence that starts on it.
      const end = { ...until, hh: 23, mm: 59, ss: 59 };
      parts.push(`UNTIL=${utcStamp(w.zone === 'UTC' ? Date.UTC(until.y, until.m - 1, until.d, 23, 59, 59) : wallToInstant(end, w.zone))}`);
    }
  } else if (Number.isInteger(rule.count) && rule.count! >= 1) {
    // Some readers (calcurse) count only what EXDATE leaves: with exceptions, write the end day instead.
    const last = r.exdates?.length ? dayOf(lastDay?.(r)) : undefined;
    if (last) return ruleText(w, { ...r, rule: { ...rule, count: undefined, until: civilKeyOf(last) } }, first, startMin) + `\r\nX-VELORIA-COUNT:${rule.count}`;
    parts.push(`COUNT=${rule.count}`);
  }
  return `RRULE:${parts.join(';')}`;
}

function textLine(name: string, value: string): string {
  return `${name}:${escapeText(value)}`;
}

function alarmLines(r: IcsRecord): string[] {
  if (r.allDay || ![0, 5, 15, 30, 60].includes(r.remind)) return [];
  return ['BEGIN:VALARM', 'ACTION:DISPLAY', textLine('DESCRIPTION', r.title || 'Reminder'), `TRIGGER:${r.remind === 0 ? 'PT0S' : `-PT${r.remind}M`}`, 'END:VALARM'];
}

/** The body of one VEVENT after UID: times, texts, colour, reminder. */
function eventBody(w: Writer, r: IcsRecord, first: Civil, stamp: string, calendarColor?: string): string[] {
  const out = [`DTSTAMP:${stamp}`];
  if (Number.isInteger(r.seq) && r.seq! > 0) out.push(`SEQUENCE:${r.seq}`);
  if (typeof r.stamp === 'string' && /^\d{8}T\d{6}Z$/.test(r.stamp)) out.push(`LAST-MODIFIED:${r.stamp}`);
  const last = dayOf(r.endDate);
  if (r.allDay) {
    out.push(timeProp(w, 'DTSTART', first));
    const lastDay = last && civilNumber(last) > civilNumber(first) ? last : first;
    out.push(timeProp(w, 'DTEND', addCivil(lastDay, 1)));
  } else {
    const s = minutesOf(r.start) ?? 9 * 60;
    out.push(timeProp(w, 'DTSTART', first, s));
    const e = minutesOf(r.end);
    const endDay = last && civilNumber(last) > civilNumber(first) ? last : first;
    if (e !== undefined && (civilNumber(endDay) > civilNumber(first) || e > s)) out.push(timeProp(w, 'DTEND', endDay, e));
  }
  out.push(textLine('SUMMARY', String(r.title ?? '')));
  if (r.loc) out.push(textLine('LOCATION', String(r.loc)));
  if (r.desc) out.push(textLine('DESCRIPTION', String(r.desc)));
  if (cssNames[r.color] && r.color !== calendarColor) out.push(`COLOR:${cssNames[r.color]}`, `X-VELORIA-COLOR:${r.color}`);
  return out;
}

/** EXDATE or RDATE of days at the series' start time (DATE values for an all-day series). */
function dateListLine(w: Writer, name: string, days: Civil[], startMin: number | undefined): string {
  const values = days.map((d) => (startMin === undefined ? civilCompact(d) : `${civilCompact(d)}T${p2(Math.floor(startMin / 60))}${p2(startMin % 60)}00${w.zone === 'UTC' ? 'Z' : ''}`));
  if (startMin === undefined) return `${name};VALUE=DATE:${values.join(',')}`;
  return w.zone === 'UTC' ? `${name}:${values.join(',')}` : `${name};TZID=${paramValue(w.zone)}:${values.join(',')}`;
}

/** Writes the records as one VCALENDAR. */
export function writeICalendar(records: readonly IcsRecord[], options: ExportOptions): IcsExport {
  const zone = localZone();
  const w: Writer = { zone: /^(Etc\/)?(UTC|GMT|UCT|Zulu)$/.test(zone) ? 'UTC' : zone };
  const stamp = utcStamp(options.now.getTime());
  const byId = new Map(records.map((r) => [r.id, r]));
  const isLunar = (r: IcsRecord | undefined) => !!r && r.repeat === 'yearly' && r.rule?.lunar === true;
  const body: string[] = [];
  let count = 0;
  let minYear = Infinity;
  let maxYear = -Infinity;
  const lastLunarYear = options.now.getFullYear() + LUNAR_YEARS_AHEAD;

  for (const r of records) {
    const first = dayOf(r?.date);
    if (!first) continue;
    if (!r.allDay) {
      minYear = Math.min(minYear, first.y);
      maxYear = Math.max(maxYear, first.y, dayOf(r.rule?.until)?.y ?? first.y);
    }
    const series = r.series !== undefined ? byId.get(r.series) : undefined;
    const seriesFirst = series && dayOf(series.date);
    const orig = dayOf(r.orig);
    count++;
    if (series && seriesFirst && orig && isLunar(series) && !options.oneUid) {
      // An occurrence of a lunar series written out year by year: tagged so our import puts it back.
      const su = uidOf(series);
      body.push('BEGIN:VEVENT', textLine('UID', `${su}-lunar-orig-${civilCompact(orig)}`), ...eventBody(w, r, first, stamp, options.calendarColor));
      body.push(textLine('X-VELORIA-SERIES', su), `X-VELORIA-ORIG:${civilCompact(orig)}`, ...alarmLines(r), 'END:VEVENT');
      continue;
    }
    if (series && seriesFirst && orig && series.repeat !== 'none') {
      const sm = series.allDay ? undefined : (minutesOf(series.start) ?? 9 * 60);
      body.push('BEGIN:VEVENT', textLine('UID', uidOf(series)), ...eventBody(w, r, first, stamp, options.calendarColor));
      body.push(timeProp(w, 'RECURRENCE-ID', orig, sm), ...alarmLines(r), 'END:VEVENT');
      continue;
    }
    const uid = series ? `${r.id}@veloria.calendar` : uidOf(r);
    if (isLunar(r)) {
      const until = dayOf(r.rule?.until);
      const toYear = Math.min(lastLunarYear, until?.y ?? lastLunarYear);
      const rule: string[] = ['FREQ=YEARLY'];
      if (r.rule?.interval) rule.push(`INTERVAL=${r.rule.interval}`);
      if (r.rule?.lunarDay) rule.push(`LUNARDAY=${r.rule.lunarDay}`);
      if (until) rule.push(`UNTIL=${civilCompact(until)}`);
      else if (r.rule?.count) rule.push(`COUNT=${r.rule.count}`);
      const exDays = (r.exdates ?? []).map(dayOf).filter((d): d is Civil => !!d);
      if (options.oneUid) {
        // Every day of the rule as RDATE and the left-out ones as EXDATE, as an RRULE would have them.
        const days = (options.lunarDays?.({ ...r, exdates: undefined }, r.date, `${toYear}-12-31`) ?? []).map(dayOf).filter((d): d is Civil => !!d && civilNumber(d) > civilNumber(first));
        const startMin = r.allDay ? undefined : (minutesOf(r.start) ?? 9 * 60);
        body.push('BEGIN:VEVENT', textLine('UID', uid), ...eventBody(w, r, first, stamp, options.calendarColor));
        if (days.length) body.push(dateListLine(w, 'RDATE', days, startMin));
        if (exDays.length) body.push(dateListLine(w, 'EXDATE', exDays, startMin));
        body.push(`X-VELORIA-LUNAR:${rule.join(';')}`, `X-VELORIA-FIRST:${civilCompact(first)}`, ...alarmLines(r), 'END:VEVENT');
        continue;
      }
      const days = options.lunarDays?.(r, r.date, `${toYear}-12-31`) ?? [r.date];
      const ex = exDays.map(civilCompact);
      const len = dayOf(r.endDate) ? civilNumber(dayOf(r.endDate)!) - civilNumber(first) : 0;
      for (const day of days) {
        const d = dayOf(day)!;
        // A multi-day event keeps its length in every year.
        const lines = eventBody(w, { ...r, endDate: len > 0 ? addKey(d, len) : undefined }, d, stamp, options.calendarColor);
        body.push('BEGIN:VEVENT', textLine('UID', `${uid}-lunar-${civilCompact(d)}`), ...lines);
        body.push(textLine('X-VELORIA-SERIES', uid), `X-VELORIA-LUNAR:${rule.join(';')}`, `X-VELORIA-FIRST:${civilCompact(first)}`);
        if (ex.length) body.push(`X-VELORIA-EXDATE:${ex.join(',')}`);
        body.push(...alarmLines(r), 'END:VEVENT');
      }
      continue;
    }
    body.push('BEGIN:VEVENT', textLine('UID', uid), ...eventBody(w, r, first, stamp, options.calendarColor));
    const startMin = r.allDay ? undefined : (minutesOf(r.start) ?? 9 * 60);
    const rrule = ruleText(w, r, first, startMin, options.lastDay);
    if (rrule) {
      body.push(...rrule.split('\r\n'));
      const ex = (r.exdates ?? []).map(dayOf).filter((d): d is Civil => !!d);
      if (ex.length) body.push(dateListLine(w, 'EXDATE', ex, startMin));
    }
    body.push(...alarmLines(r), 'END:VEVENT');
  }

  const head = ['BEGIN:VCALENDAR', 'VERSION:2.0', `PRODID:${PRODID}`, 'CALSCALE:GREGORIAN'];
  if (w.zone !== 'UTC' && minYear !== Infinity) {
    head.push(...vtimezoneLines(w.zone, minYear - 1, Math.max(maxYear, options.now.getFullYear()) + 1));
  }
  const all = [...head, ...body, 'END:VCALENDAR'];
  return { text: all.map(foldLine).join(''), count };
}

function addKey(d: Civil, days: number): string {
  const c = addCivil(d, days);
  return `${String(c.y).padStart(4, '0')}-${p2(c.m)}-${p2(c.d)}`;
}
