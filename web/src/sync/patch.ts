// A local edit written into the server's own iCalendar text: only the properties of the
// members the user changed are replaced, so attendees, categories, unknown X- properties,
// time zones and rules the app could only approximate stay as the server had them.
import { foldLine, paramValue, parseICalendar, prop, unfoldBytes, type IcsComponent, type IcsProperty } from '../exchange/icsText';
import { readICalendar } from '../exchange/icsImport';
import type { IcsRecord } from '../exchange/icsRecord';

/** Record members and the properties that carry them. */
const groups: [members: string[], names: string[]][] = [
  [['title'], ['SUMMARY']],
  [['loc'], ['LOCATION']],
  [['desc'], ['DESCRIPTION']],
  [['color'], ['COLOR', 'X-VELORIA-COLOR']],
  [['date', 'allDay', 'start', 'end', 'endDate'], ['DTSTART', 'DTEND', 'DURATION']],
  // A lunar series lists its days (RDATE) beside our own rule.
  [['repeat', 'rule'], ['RRULE', 'X-VELORIA-COUNT', 'RDATE', 'X-VELORIA-LUNAR', 'X-VELORIA-FIRST']],
  [['exdates'], ['EXDATE']],
];
const timeGroup = 4;

export function parseText(text: string): IcsComponent[] {
  return parseICalendar(new TextDecoder().decode(unfoldBytes(new TextEncoder().encode(text))));
}

function propLine(p: IcsProperty): string {
  return p.name + p.params.map((x) => `;${x.name}=${x.values.map(paramValue).join(',')}`).join('') + ':' + p.value;
}

export function writeText(c: IcsComponent): string {
  const lines: string[] = [];
  const walk = (x: IcsComponent) => {
    lines.push(`BEGIN:${x.name}`, ...x.props.map(propLine));
    x.comps.forEach(walk);
    lines.push(`END:${x.name}`);
  };
  walk(c);
  return lines.map(foldLine).join('');
}

const compact = (key: string) => key.replace(/-/g, '');
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Which VEVENT a record is: '' for the series or single event, else its original day (YYYYMMDD). */
const keyOf = (r: IcsRecord) => (r.series !== undefined && r.orig ? compact(r.orig) : '');

/** The original day of each overriding VEVENT of the server's text, read as the app reads it (in the local zone). */
function serverKeys(cal: IcsComponent): Map<IcsComponent, string> {
  const keys = new Map<IcsComponent, string>();
  const zones = cal.comps.filter((c) => c.name === 'VTIMEZONE');
  for (const ev of cal.comps) {
    if (ev.name !== 'VEVENT') continue;
    if (!prop(ev, 'RECURRENCE-ID')) {
      keys.set(ev, '');
      continue;
    }
    try {
      const alone: IcsComponent = { name: 'VCALENDAR', props: cal.props, comps: [...zones, ev] };
      const read = readICalendar(new TextEncoder().encode(writeText(alone))).records[0];
      if (read?.orig) keys.set(ev, compact(read.orig));
    } catch {
      /* an override the app cannot read is left as it is */
    }
  }
  return keys;
}

function replaceProps(target: IcsComponent, from: IcsComponent, names: string[]): void {
  const at = target.props.findIndex((p) => names.includes(p.name));
  const kept = target.props.filter((p) => !names.includes(p.name));
  const added = from.props.filter((p) => names.includes(p.name));
  kept.splice(at < 0 ? kept.length : Math.min(at, kept.length), 0, ...added);
  target.props = kept;
}

function setValue(ev: IcsComponent, name: string, value: string): void {
  const found = prop(ev, name);
  if (found) {
    found.value = value;
    found.params = [];
  } else ev.props.push({ name, params: [], value });
}

/**
 * The server's text with the changes between `base` (the records as last read from it) and
 * `current` applied; `generated` is the app's own text of `current`. Null when the two cannot be
 * matched up (the caller then sends the generated text).
 */
export function patchResource(serverText: string, base: readonly IcsRecord[], current: readonly IcsRecord[], generated: string, stamp: string): string | null {
  let cal: IcsComponent;
  let gen: IcsComponent;
  try {
    [cal] = parseText(serverText);
    [gen] = parseText(generated);
  } catch {
    return null;
  }
  if (!cal || !gen) return null;
  // A lunar series written one VEVENT a year (as in a file) has no VEVENT to patch.
  if (cal.comps.some((c) => c.name === 'VEVENT' && prop(c, 'X-VELORIA-SERIES'))) return null;
  const genEvents = new Map<string, IcsComponent>();
  for (const ev of gen.comps) {
    // The app's text carries a VTIMEZONE whenever the local zone is not UTC.
    if (ev.name !== 'VEVENT') continue;
    const rid = prop(ev, 'RECURRENCE-ID');
    genEvents.set(rid ? rid.value.slice(0, 8) : '', ev);
  }
  const keys = serverKeys(cal);
  const serverEvent = (key: string) => [...keys].find(([, k]) => k === key)?.[0];
  const byId = new Map(base.map((r) => [r.id, r]));
  const touched = new Set<IcsComponent>();
  let changed = false;

  for (const r of current) {
    const fresh = genEvents.get(keyOf(r));
    if (!fresh) return null;
    const was = byId.get(r.id);
    const target = was && serverEvent(keyOf(was));
    if (!was || !target) {
      // New here (an occurrence changed for the first time): the app's own VEVENT.
      const stale = serverEvent(keyOf(r));
      cal.comps = cal.comps.filter((c) => c !== stale);
      cal.comps.push(fresh);
      touched.add(fresh);
      changed = true;
      continue;
    }
    const differs = (m: string) => !same((was as unknown as Record<string, unknown>)[m], (r as unknown as Record<string, unknown>)[m]);
    const groupsChanged = groups.map(([members]) => members.some(differs));
    // A new start time moves the times of the left-out days and of the rule's end with it.
    if (groupsChanged[timeGroup] && r.repeat !== 'none') groupsChanged[5] = groupsChanged[6] = true;
    const remind = differs('remind');
    if (keyOf(was) !== keyOf(r)) replaceProps(target, fresh, ['RECURRENCE-ID']);
    if (!groupsChanged.some(Boolean) && !remind && keyOf(was) === keyOf(r)) continue;
    groups.forEach(([, names], i) => groupsChanged[i] && replaceProps(target, fresh, names));
    if (remind) target.comps = [...target.comps.filter((c) => c.name !== 'VALARM'), ...fresh.comps.filter((c) => c.name === 'VALARM')];
    const seq = Number(prop(target, 'SEQUENCE')?.value ?? 0);
    setValue(target, 'SEQUENCE', String((Number.isInteger(seq) ? seq : 0) + 1));
    setValue(target, 'DTSTAMP', stamp);
    setValue(target, 'LAST-MODIFIED', stamp);
    touched.add(target);
    changed = true;
  }
  // Occurrences no longer changed here (their change was taken back or deleted).
  const kept = new Set(current.map(keyOf));
  for (const r of base) {
    if (current.some((c) => c.id === r.id) || kept.has(keyOf(r))) continue;
    const stale = serverEvent(keyOf(r));
    if (stale) {
      cal.comps = cal.comps.filter((c) => c !== stale);
      changed = true;
    }
  }
  if (!changed) return serverText;
  // Time zones the replaced properties name and the server's text lacks.
  const defined = new Set(cal.comps.filter((c) => c.name === 'VTIMEZONE').map((c) => prop(c, 'TZID')?.value));
  const needed = new Set<string>();
  for (const ev of touched) for (const p of ev.props) for (const x of p.params) if (x.name === 'TZID') needed.add(x.values[0]);
  const zones = gen.comps.filter((c) => c.name === 'VTIMEZONE' && needed.has(prop(c, 'TZID')?.value ?? '') && !defined.has(prop(c, 'TZID')?.value));
  const firstEvent = cal.comps.findIndex((c) => c.name === 'VEVENT');
  cal.comps.splice(firstEvent < 0 ? cal.comps.length : firstEvent, 0, ...zones);
  return writeText(cal);
}
