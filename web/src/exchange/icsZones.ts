// Time zones for iCalendar: naming (IANA names, the Windows names some programs write),
// wall time in a zone to an instant through Intl, and the VTIMEZONE of the local zone.

/** Windows zone names to IANA names (the "001" territory of CLDR's windowsZones table). */
const windowsZones: Record<string, string> = {
  'Dateline Standard Time': 'Etc/GMT+12',
  'UTC-11': 'Etc/GMT+11',
  'Aleutian Standard Time': 'America/Adak',
  'Hawaiian Standard Time': 'Pacific/Honolulu',
  'Marquesas Standard Time': 'Pacific/Marquesas',
  'Alaskan Standard Time': 'America/Anchorage',
  'UTC-09': 'Etc/GMT+9',
  'Pacific Standard Time (Mexico)': 'America/Tijuana',
  'UTC-08': 'Etc/GMT+8',
  'Pacific Standard Time': 'America/Los_Angeles',
  'US Mountain Standard Time': 'America/Phoenix',
  'Mountain Standard Time (Mexico)': 'America/Mazatlan',
  'Mountain Standard Time': 'America/Denver',
  'Yukon Standard Time': 'America/Whitehorse',
  'Central America Standard Time': 'America/Guatemala',
  'Central Standard Time': 'America/Chicago',
  'Easter Island Standard Time': 'Pacific/Easter',
  'Central Standard Time (Mexico)': 'America/Mexico_City',
  'Canada Central Standard Time': 'America/Regina',
  'SA Pacific Standard Time': 'America/Bogota',
  'Eastern Standard Time (Mexico)': 'America/Cancun',
  'Eastern Standard Time': 'America/New_York',
  'Haiti Standard Time': 'America/Port-au-Prince',
  'Cuba Standard Time': 'America/Havana',
  'US Eastern Standard Time': 'America/Indianapolis',
  'Turks And Caicos Standard Time': 'America/Grand_Turk',
  'Paraguay Standard Time': 'America/Asuncion',
  'Atlantic Standard Time': 'America/Halifax',
  'Venezuela Standard Time': 'America/Caracas',
  'Central Brazilian Standard Time': 'America/Cuiaba',
  'SA Western Standard Time': 'America/La_Paz',
  'Pacific SA Standard Time': 'America/Santiago',
  'Newfoundland Standard Time': 'America/St_Johns',
  'Tocantins Standard Time': 'America/Araguaina',
  'E. South America Standard Time': 'America/Sao_Paulo',
  'SA Eastern Standard Time': 'America/Cayenne',
  'Argentina Standard Time': 'America/Buenos_Aires',
  'Greenland Standard Time': 'America/Godthab',
  'Montevideo Standard Time': 'America/Montevideo',
  'Magallanes Standard Time': 'America/Punta_Arenas',
  'Saint Pierre Standard Time': 'America/Miquelon',
  'Bahia Standard Time': 'America/Bahia',
  'UTC-02': 'Etc/GMT+2',
  'Azores Standard Time': 'Atlantic/Azores',
  'Cape Verde Standard Time': 'Atlantic/Cape_Verde',
  UTC: 'Etc/UTC',
  'GMT Standard Time': 'Europe/London',
  'Greenwich Standard Time': 'Atlantic/Reykjavik',
  'Sao Tome Standard Time': 'Africa/Sao_Tome',
  'Morocco Standard Time': 'Africa/Casablanca',
  'W. Europe Standard Time': 'Europe/Berlin',
  'Central Europe Standard Time': 'Europe/Budapest',
  'Romance Standard Time': 'Europe/Paris',
  'Central European Standard Time': 'Europe/Warsaw',
  'W. Central Africa Standard Time': 'Africa/Lagos',
  'Jordan Standard Time': 'Asia/Amman',
  'GTB Standard Time': 'Europe/Bucharest',
  'Middle East Standard Time': 'Asia/Beirut',
  'Egypt Standard Time': 'Africa/Cairo',
  'E. Europe Standard Time': 'Europe/Chisinau',
  'Syria Standard Time': 'Asia/Damascus',
  'West Bank Standard Time': 'Asia/Hebron',
  'South Africa Standard Time': 'Africa/Johannesburg',
  'FLE Standard Time': 'Europe/Kiev',
  'Israel Standard Time': 'Asia/Jerusalem',
  'South Sudan Standard Time': 'Africa/Juba',
  'Kaliningrad Standard Time': 'Europe/Kaliningrad',
  'Sudan Standard Time': 'Africa/Khartoum',
  'Libya Standard Time': 'Africa/Tripoli',
  'Namibia Standard Time': 'Africa/Windhoek',
  'Arabic Standard Time': 'Asia/Baghdad',
  'Turkey Standard Time': 'Europe/Istanbul',
  'Arab Standard Time': 'Asia/Riyadh',
  'Belarus Standard Time': 'Europe/Minsk',
  'Russian Standard Time': 'Europe/Moscow',
  'E. Africa Standard Time': 'Africa/Nairobi',
  'Volgograd Standard Time': 'Europe/Volgograd',
  'Iran Standard Time': 'Asia/Tehran',
  'Arabian Standard Time': 'Asia/Dubai',
  'Astrakhan Standard Time': 'Europe/Astrakhan',
  'Azerbaijan Standard Time': 'Asia/Baku',
  'Russia Time Zone 3': 'Europe/Samara',
  'Mauritius Standard Time': 'Indian/Mauritius',
  'Saratov Standard Time': 'Europe/Saratov',
  'Georgian Standard Time': 'Asia/Tbilisi',
  'Caucasus Standard Time': 'Asia/Yerevan',
  'Afghanistan Standard Time': 'Asia/Kabul',
  'West Asia Standard Time': 'Asia/Tashkent',
  'Ekaterinburg Standard Time': 'Asia/Yekaterinburg',
  'Pakistan Standard Time': 'Asia/Karachi',
  'Qyzylorda Standard Time': 'Asia/Qyzylorda',
  'India Standard Time': 'Asia/Calcutta',
  'Sri Lanka Standard Time': 'Asia/Colombo',
  'Nepal Standard Time': 'Asia/Katmandu',
  'Central Asia Standard Time': 'Asia/Almaty',
  'Bangladesh Standard Time': 'Asia/Dhaka',
  'Omsk Standard Time': 'Asia/Omsk',
  'Myanmar Standard Time': 'Asia/Rangoon',
  'SE Asia Standard Time': 'Asia/Bangkok',
  'Altai Standard Time': 'Asia/Barnaul',
  'W. Mongolia Standard Time': 'Asia/Hovd',
  'North Asia Standard Time': 'Asia/Krasnoyarsk',
  'N. Central Asia Standard Time': 'Asia/Novosibirsk',
  'Tomsk Standard Time': 'Asia/Tomsk',
  'China Standard Time': 'Asia/Shanghai',
  'North Asia East Standard Time': 'Asia/Irkutsk',
  'Singapore Standard Time': 'Asia/Singapore',
  'W. Australia Standard Time': 'Australia/Perth',
  'Taipei Standard Time': 'Asia/Taipei',
  'Ulaanbaatar Standard Time': 'Asia/Ulaanbaatar',
  'Aus Central W. Standard Time': 'Australia/Eucla',
  'Transbaikal Standard Time': 'Asia/Chita',
  'Tokyo Standard Time': 'Asia/Tokyo',
  'North Korea Standard Time': 'Asia/Pyongyang',
  'Korea Standard Time': 'Asia/Seoul',
  'Yakutsk Standard Time': 'Asia/Yakutsk',
  'Cen. Australia Standard Time': 'Australia/Adelaide',
  'AUS Central Standard Time': 'Australia/Darwin',
  'E. Australia Standard Time': 'Australia/Brisbane',
  'AUS Eastern Standard Time': 'Australia/Sydney',
  'West Pacific Standard Time': 'Pacific/Port_Moresby',
  'Tasmania Standard Time': 'Australia/Hobart',
  'Vladivostok Standard Time': 'Asia/Vladivostok',
  'Lord Howe Standard Time': 'Australia/Lord_Howe',
  'Bougainville Standard Time': 'Pacific/Bougainville',
  'Russia Time Zone 10': 'Asia/Srednekolymsk',
  'Magadan Standard Time': 'Asia/Magadan',
  'Norfolk Standard Time': 'Pacific/Norfolk',
  'Sakhalin Standard Time': 'Asia/Sakhalin',
  'Central Pacific Standard Time': 'Pacific/Guadalcanal',
  'Russia Time Zone 11': 'Asia/Kamchatka',
  'New Zealand Standard Time': 'Pacific/Auckland',
  'UTC+12': 'Etc/GMT-12',
  'Fiji Standard Time': 'Pacific/Fiji',
  'Chatham Islands Standard Time': 'Pacific/Chatham',
  'UTC+13': 'Etc/GMT-13',
  'Tonga Standard Time': 'Pacific/Tongatapu',
  'Samoa Standard Time': 'Pacific/Apia',
  'Line Islands Standard Time': 'Pacific/Kiritimati',
};

const known = new Map<string, boolean>();

function intlKnows(zone: string): boolean {
  let ok = known.get(zone);
  if (ok === undefined) {
    try {
      new Intl.DateTimeFormat('en-US', { timeZone: zone });
      ok = true;
    } catch {
      ok = false;
    }
    known.set(zone, ok);
  }
  return ok;
}

const windowsLower = new Map(Object.entries(windowsZones).map(([k, v]) => [k.toLowerCase(), v]));

/**
 * The IANA zone a TZID names, or undefined. Takes IANA names, Windows names (also with the
 * "(UTC+07:00) ..." display form some older programs write), and names with a path prefix
 * such as "/example.org/2005/Europe/Berlin".
 */
export function resolveZone(tzid: string): string | undefined {
  const name = tzid.trim().replace(/^"|"$/g, '');
  if (name === '') return undefined;
  if (/^(Z|UTC|GMT|Etc\/UTC)$/i.test(name)) return 'UTC';
  if (!name.includes(' ') && intlKnows(name)) return name;
  const win = windowsLower.get(name.toLowerCase());
  if (win && intlKnows(win)) return win;
  const path = /([A-Za-z_]+\/[A-Za-z_+\-0-9]+(?:\/[A-Za-z_]+)?)$/.exec(name);
  if (path && intlKnows(path[1])) return path[1];
  return undefined;
}

/** The engine's local zone name (what times are shown in). */
export function localZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

const formats = new Map<string, Intl.DateTimeFormat>();

function zoneFormat(zone: string): Intl.DateTimeFormat {
  let f = formats.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
      era: 'short',
    });
    formats.set(zone, f);
  }
  return f;
}

/** Offset from Intl itself (slow: one formatting per call). */
function intlOffset(zone: string, instant: number): number {
  const parts = zoneFormat(zone).formatToParts(new Date(instant));
  const get = (t: string) => Number(parts.find((p) => p.type === t)?.value);
  let year = get('year');
  if (parts.find((p) => p.type === 'era')?.value === 'BC') year = 1 - year;
  const wall = Date.UTC(year, get('month') - 1, get('day'), get('hour'), get('minute'), get('second'));
  return Math.round((wall - Math.floor(instant / 1000) * 1000) / 60000);
}

interface Transition {
  at: number; // instant
  from: number; // offset before, minutes
  to: number; // offset after
}

/** Per zone and UTC year: the offset at the year's start and the changes within it. */
const years = new Map<string, { start: number; changes: Transition[] }>();

function yearOf(zone: string, year: number): { start: number; changes: Transition[] } {
  const key = `${zone}\u0000${year}`;
  let y = years.get(key);
  if (!y) {
    y = { start: intlOffset(zone, Date.UTC(year, 0, 1)), changes: transitionsOfYear(zone, year) };
    years.set(key, y);
  }
  return y;
}

/** Offset of the zone from UTC at an instant, in minutes (east positive). */
export function zoneOffset(zone: string, instant: number): number {
  if (zone === 'UTC') return 0;
  const year = new Date(instant).getUTCFullYear();
  if (year < 1800 || year > 2400) return intlOffset(zone, instant);
  const y = yearOf(zone, year);
  let off = y.start;
  for (const c of y.changes) if (instant >= c.at) off = c.to;
  return off;
}

export interface WallTime {
  y: number;
  m: number; // 1..12
  d: number;
  hh: number;
  mm: number;
  ss: number;
}

/**
 * The instant of a wall time in a zone. A time skipped by a clock change moves forward by the
 * gap; a repeated time takes its first (daylight) occurrence, as RFC 5545 asks.
 */
export function wallToInstant(w: WallTime, zone: string): number {
  const asUtc = Date.UTC(w.y, w.m - 1, w.d, w.hh, w.mm, w.ss);
  if (zone === 'UTC') return asUtc;
  const before = zoneOffset(zone, asUtc - 86_400_000);
  const after = zoneOffset(zone, asUtc + 86_400_000);
  const candidates = [asUtc - before * 60000, asUtc - after * 60000].filter((t) => asUtc - zoneOffset(zone, t) * 60000 === t);
  if (candidates.length) return Math.min(...candidates);
  // In a gap: read the time with the offset in force before it.
  return asUtc - before * 60000;
}

/** The local wall time of an instant (the engine's own zone). */
export function localWall(instant: number): WallTime {
  const d = new Date(instant);
  return { y: d.getFullYear(), m: d.getMonth() + 1, d: d.getDate(), hh: d.getHours(), mm: d.getMinutes(), ss: d.getSeconds() };
}

// ---------------------------------------------------------------- VTIMEZONE


function transitionsOfYear(zone: string, year: number): Transition[] {
  const out: Transition[] = [];
  let t = Date.UTC(year, 0, 1);
  let off = intlOffset(zone, t);
  // Offsets are sampled every ten days; a change is then narrowed to the minute.
  for (let k = 1; k <= 37; k++) {
    const u = Math.min(Date.UTC(year + 1, 0, 1), Date.UTC(year, 0, 1) + k * 10 * 86_400_000);
    const o = intlOffset(zone, u);
    if (o !== off) {
      let lo = t;
      let hi = u;
      while (hi - lo > 60000) {
        const mid = lo + Math.floor((hi - lo) / 120000) * 60000;
        if (intlOffset(zone, mid) === off) lo = mid;
        else hi = mid;
      }
      out.push({ at: hi, from: off, to: o });
      off = o;
    }
    t = u;
    if (u >= Date.UTC(year + 1, 0, 1)) break;
  }
  return out;
}

const p2 = (n: number) => String(n).padStart(2, '0');

function offsetText(min: number): string {
  const sign = min < 0 ? '-' : '+';
  const a = Math.abs(min);
  return `${sign}${p2(Math.floor(a / 60))}${p2(a % 60)}`;
}

/** Local wall time of a transition, read with the offset before it (as DTSTART of an observance). */
function transitionWall(tr: Transition): string {
  const d = new Date(tr.at + tr.from * 60000);
  return `${d.getUTCFullYear()}${p2(d.getUTCMonth() + 1)}${p2(d.getUTCDate())}T${p2(d.getUTCHours())}${p2(d.getUTCMinutes())}${p2(d.getUTCSeconds())}`;
}

const dayCodes = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

/** The yearly rule a transition follows, e.g. "BYMONTH=3;BYDAY=-1SU", from its wall date. */
function ruleOf(tr: Transition): string {
  const d = new Date(tr.at + tr.from * 60000);
  const month = d.getUTCMonth();
  const day = d.getUTCDate();
  const last = new Date(Date.UTC(d.getUTCFullYear(), month + 1, 0)).getUTCDate();
  const nth = day + 7 > last ? -1 : Math.ceil(day / 7);
  return `BYMONTH=${month + 1};BYDAY=${nth}${dayCodes[d.getUTCDay()]}`;
}

/**
 * A VTIMEZONE for `zone` that is right for the years `from`..`to` and after (the rule of the
 * last years runs on): observances whose yearly rule holds for a run of years carry that rule
 * with an UNTIL; years that follow no rule list their transition alone.
 */
export function vtimezoneLines(zone: string, from: number, to: number): string[] {
  const lines = ['BEGIN:VTIMEZONE', `TZID:${zone}`];
  const all: Transition[] = [];
  for (let y = from; y <= to; y++) all.push(...yearOf(zone, y).changes);
  if (all.length === 0) {
    const off = zoneOffset(zone, Date.UTC(from, 0, 1));
    lines.push('BEGIN:STANDARD', `DTSTART:${from}0101T000000`, `TZOFFSETFROM:${offsetText(off)}`, `TZOFFSETTO:${offsetText(off)}`, 'END:STANDARD');
    lines.push('END:VTIMEZONE');
    return lines;
  }
  // Group the transitions into runs of consecutive years with the same rule and offsets.
  type Run = { first: Transition; last: Transition; rule: string; years: number };
  const runs = new Map<string, Run[]>();
  const order: Run[] = [];
  for (const tr of all) {
    const wall = transitionWall(tr);
    const key = `${ruleOf(tr)}|${wall.slice(8)}|${tr.from}|${tr.to}`;
    const list = runs.get(key) ?? [];
    const prev = list[list.length - 1];
    const year = Number(wall.slice(0, 4));
    if (prev && Number(transitionWall(prev.last).slice(0, 4)) === year - 1) {
      prev.last = tr;
      prev.years++;
    } else {
      const run = { first: tr, last: tr, rule: ruleOf(tr), years: 1 };
      list.push(run);
      order.push(run);
    }
    runs.set(key, list);
  }
  const finalYear = Number(transitionWall(all[all.length - 1]).slice(0, 4));
  for (const run of order) {
    const kind = run.first.to > run.first.from ? 'DAYLIGHT' : 'STANDARD';
    lines.push(`BEGIN:${kind}`, `DTSTART:${transitionWall(run.first)}`, `TZOFFSETFROM:${offsetText(run.first.from)}`, `TZOFFSETTO:${offsetText(run.first.to)}`);
    const lastYear = Number(transitionWall(run.last).slice(0, 4));
    if (lastYear === finalYear && lastYear === to) lines.push(`RRULE:FREQ=YEARLY;${run.rule}`);
    else if (run.years > 1) {
      const u = new Date(run.last.at);
      lines.push(`RRULE:FREQ=YEARLY;${run.rule};UNTIL=${u.getUTCFullYear()}${p2(u.getUTCMonth() + 1)}${p2(u.getUTCDate())}T${p2(u.getUTCHours())}${p2(u.getUTCMinutes())}${p2(u.getUTCSeconds())}Z`);
    }
    lines.push(`END:${kind}`);
  }
  lines.push('END:VTIMEZONE');
  return lines;
}
