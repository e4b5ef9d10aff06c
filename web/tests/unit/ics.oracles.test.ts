// Our .ics export read back by independent readers (python3-icalendar with
// recurring-ical-events, libical through GObject introspection, calcurse): each must see exactly
// the occurrences the app shows. Fixtures in the shapes other programs write must import to the
// right days.
process.env.TZ = 'Europe/Berlin';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { writeICalendar } from '../../src/exchange/icsExport';
import { planImport, readICalendar } from '../../src/exchange/icsImport';
import type { IcsRecord } from '../../src/exchange/icsRecord';
import { parseDateKey } from '../../src/model/dates';
import { expand } from '../../src/model/store';

const PY = '/usr/bin/python3';
const readersMissing = !existsSync(PY) || !existsSync('/usr/bin/calcurse');
const dir = mkdtempSync(join(tmpdir(), 'ics-oracles-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

type Seen = Record<'python' | 'libical' | 'calcurse', string[]>;

function readers(text: string, from: string, to: string): Seen {
  const file = join(dir, `f${Math.random().toString(36).slice(2)}.ics`);
  writeFileSync(file, text);
  const out = execFileSync(PY, [join(__dirname, 'icsReaders.py'), file, from, to], { env: { ...process.env, TZ: 'Europe/Berlin' }, encoding: 'utf8' });
  return JSON.parse(out) as Seen;
}

const base = { id: '', title: '', loc: '', desc: '', allDay: false, start: '09:00', end: '10:00', color: '#1a73e8', repeat: 'none', remind: -1 };
const ev = (id: string, m: Partial<IcsRecord>): IcsRecord => ({ ...base, id, title: id, ...m }) as IcsRecord;
const allDay = { allDay: true, start: '', end: '' };

const records: IcsRecord[] = [
  ev('One', { date: '2026-03-10', remind: 15 }),
  ev('Trip', { date: '2026-07-01', endDate: '2026-07-03', ...allDay }),
  ev('Late', { date: '2026-12-21', start: '22:00', end: '02:00', endDate: '2026-12-22' }),
  ev('Every3', { date: '2026-01-05', start: '08:00', end: '08:30', repeat: 'daily', rule: { interval: 3, count: 4 } }),
  ev('MoWe', { date: '2026-03-23', repeat: 'weekly', rule: { days: [1, 3], until: '2026-04-08' } }),
  ev('Fortnight', { date: '2026-10-19', start: '18:00', end: '19:00', repeat: 'weekly', rule: { interval: 2, days: [1, 4], count: 6 } }),
  ev('ThirtyFirst', { date: '2026-01-31', ...allDay, repeat: 'monthly', rule: { until: '2027-12-31' } }),
  ev('LastFriday', { date: '2026-01-30', start: '16:00', end: '17:00', repeat: 'monthly', rule: { nth: -1, count: 6 } }),
  ev('Leap', { date: '2024-02-29', ...allDay, repeat: 'yearly' }),
  ev('Standup', { date: '2026-01-05', start: '09:30', end: '09:45', repeat: 'weekly', rule: { count: 5 }, exdates: ['2026-01-12', '2026-01-19'] }),
  ev('Standup moved', { date: '2026-01-20', start: '11:00', end: '11:15', series: 'Standup', orig: '2026-01-19' }),
  ev('Markup <b>&amp;</b>; "quoted", \\ back', { date: '2026-05-05', ...allDay, desc: 'Tết ở quê 🎉\nline two', loc: 'Huế, Việt Nam' }),
  ev('Giỗ ông', { date: '2026-02-17', ...allDay, repeat: 'yearly', rule: { lunar: true }, exdates: ['2028-01-26'] }),
  ev('Rằm', { date: '2026-03-03', start: '19:00', end: '20:00', repeat: 'yearly', rule: { lunar: true, count: 4 } }),
  // 30/12, begun in a year whose month 12 has 29 days: day 30 again in 2033.
  ev('Giỗ bà', { date: '2026-02-16', ...allDay, repeat: 'yearly', rule: { lunar: true, lunarDay: 30 } }),
];

/** What the app itself shows: the model's expansion of every record over the days from..to. */
function appOccurrences(from: string, to: string): string[] {
  return records
    .flatMap((r) => expand(r, parseDateKey(from), parseDateKey(to)).filter((o) => o.date >= from && o.date <= to).map((o) => `${o.date} ${r.allDay ? 'all-day' : r.start} ${r.title}`))
    .sort();
}

/** The occurrences these records have, written out by hand from the app's rules. */
const expected = [
  '2026-03-10 09:00 One',
  '2026-07-01 all-day Trip',
  '2026-12-21 22:00 Late',
  ...['05', '08', '11', '14'].map((d) => `2026-01-${d} 08:00 Every3`),
  ...['03-23', '03-25', '03-30', '04-01', '04-06', '04-08'].map((d) => `2026-${d} 09:00 MoWe`),
  ...['10-19', '10-22', '11-02', '11-05', '11-16', '11-19'].map((d) => `2026-${d} 18:00 Fortnight`),
  ...['01', '03', '05', '07', '08', '10', '12'].flatMap((m) => [`2026-${m}-31 all-day ThirtyFirst`, `2027-${m}-31 all-day ThirtyFirst`]),
  ...['01-30', '02-27', '03-27', '04-24', '05-29', '06-26'].map((d) => `2026-${d} 16:00 LastFriday`),
  ...['2024', '2028', '2032'].map((y) => `${y}-02-29 all-day Leap`),
  // 1 January of the lunar year (Tết); 2028 left out.
  ...['2026-02-17', '2027-02-06', '2029-02-13', '2030-02-02', '2031-01-23', '2032-02-11'].map((d) => `${d} all-day Giỗ ông`),
  // 15 January of the lunar year, four times.
  ...['2026-03-03', '2027-02-20', '2028-02-09', '2029-02-27'].map((d) => `${d} 19:00 Rằm`),
  // The 29th standing in for the 30th of month 12 every year until 2032.
  ...['2026-02-16', '2027-02-05', '2028-01-25', '2029-02-12', '2030-02-01', '2031-01-22', '2032-02-10'].map((d) => `${d} all-day Giỗ bà`),
  ...['01-05', '01-26', '02-02'].map((d) => `2026-${d} 09:30 Standup`),
  '2026-01-20 11:00 Standup moved',
  '2026-05-05 all-day Markup <b>&amp;</b>; "quoted", \\ back',
].sort();

describe.skipIf(readersMissing)('independent readers', { timeout: 60_000 }, () => {
  // The model's own expansion, as the app's export passes it.
  const lunarDays = (r: IcsRecord, from: string, to: string) => expand(r, parseDateKey(from), parseDateKey(to)).map((o) => o.date);
  const lastDay = (r: IcsRecord) => expand({ ...r, exdates: undefined }, parseDateKey(r.date), parseDateKey('9999-12-31')).at(-1)?.date;
  const { text } = writeICalendar(records, { now: new Date(Date.UTC(2026, 11, 14, 1)), lunarDays, lastDay });

  it('the app shows the occurrences written out above', () => {
    expect(appOccurrences('2024-01-01', '2032-12-31')).toEqual(expected);
  });

  it.each(['python', 'libical', 'calcurse'] as const)('%s sees the app\'s occurrences in our export', (reader) => {
    const seen = readers(text, '2024-01-01', '2033-01-01');
    // calcurse lists an all-day event on every day it covers.
    const app = appOccurrences('2024-01-01', '2032-12-31');
    const want = reader === 'calcurse' ? [...app, '2026-07-02 all-day Trip', '2026-07-03 all-day Trip'].sort() : app;
    expect(seen[reader]).toEqual(want);
  });

  it('our own import of the export gives the records back', () => {
    const back = planImport(readICalendar(new TextEncoder().encode(text)).records, [], (t) => `n${t.size}`).list;
    expect(back.map((r) => r.title)).toEqual(records.map((r) => r.title));
    const lunar = (list: IcsRecord[]) => list.filter((r) => r.rule?.lunar).map((r) => [r.date, r.rule]);
    expect(lunar(back)).toEqual(lunar(records));
  });
});

describe.skipIf(readersMissing)('files in the shapes other programs write', { timeout: 60_000 }, () => {
  const crlf = (...lines: string[]) => lines.join('\r\n') + '\r\n';
  const fixtures: [string, string, string[]][] = [
    [
      'Outlook (Windows zone names, its own VTIMEZONE)',
      crlf(
        'BEGIN:VCALENDAR', 'PRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN', 'VERSION:2.0', 'METHOD:PUBLISH',
        'BEGIN:VTIMEZONE', 'TZID:Pacific Standard Time',
        'BEGIN:STANDARD', 'DTSTART:16011104T020000', 'RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11', 'TZOFFSETFROM:-0700', 'TZOFFSETTO:-0800', 'END:STANDARD',
        'BEGIN:DAYLIGHT', 'DTSTART:16010311T020000', 'RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3', 'TZOFFSETFROM:-0800', 'TZOFFSETTO:-0700', 'END:DAYLIGHT',
        'END:VTIMEZONE',
        'BEGIN:VEVENT', 'CLASS:PUBLIC', 'CREATED:20260101T101010Z', 'DTEND;TZID="Pacific Standard Time":20260302T090000',
        'DTSTAMP:20260101T101010Z', 'DTSTART;TZID="Pacific Standard Time":20260302T083000', 'LAST-MODIFIED:20260101T101010Z',
        'RRULE:FREQ=WEEKLY;COUNT=4;BYDAY=MO', 'SEQUENCE:0', 'SUMMARY;LANGUAGE=en-us:Sync', 'TRANSP:OPAQUE',
        'UID:040000008200E00074C5B7101A82E00800000000', 'X-MICROSOFT-CDO-BUSYSTATUS:BUSY',
        'BEGIN:VALARM', 'TRIGGER:-PT15M', 'ACTION:DISPLAY', 'DESCRIPTION:Reminder', 'END:VALARM', 'END:VEVENT', 'END:VCALENDAR',
      ),
      // 08:30 in Los Angeles: 17:30 in Berlin while both keep standard time, 16:30 in the weeks
      // between the American and the European change (the app keeps one local time: 17:30).
      ['2026-03-02 17:30 Sync', '2026-03-09 16:30 Sync', '2026-03-16 16:30 Sync', '2026-03-23 16:30 Sync'],
    ],
    [
      'Google (UTC times, exceptions)',
      crlf(
        'BEGIN:VCALENDAR', 'PRODID:-//Google Inc//Google Calendar 70.9054//EN', 'VERSION:2.0', 'CALSCALE:GREGORIAN',
        'BEGIN:VEVENT', 'DTSTART:20260604T070000Z', 'DTEND:20260604T080000Z', 'RRULE:FREQ=WEEKLY;WKST=MO;UNTIL=20260625T065959Z;BYDAY=TH',
        'EXDATE:20260611T070000Z', 'DTSTAMP:20260101T000000Z', 'UID:abc123@google.com', 'CREATED:20260101T000000Z',
        'LAST-MODIFIED:20260101T000000Z', 'SEQUENCE:0', 'STATUS:CONFIRMED', 'SUMMARY:Gym', 'TRANSP:OPAQUE', 'END:VEVENT', 'END:VCALENDAR',
      ),
      ['2026-06-04 09:00 Gym', '2026-06-18 09:00 Gym'],
    ],
    [
      'Apple (floating all-day, calendar colour)',
      crlf(
        'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Apple Inc.//macOS 14.0//EN', 'CALSCALE:GREGORIAN', 'X-APPLE-CALENDAR-COLOR:#34AADC',
        'BEGIN:VEVENT', 'CREATED:20260101T000000Z', 'UID:5F1E6C2A-0000-4000-8000-000000000001', 'RRULE:FREQ=YEARLY',
        'DTEND;VALUE=DATE:20261226', 'TRANSP:TRANSPARENT', 'X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC', 'SUMMARY:Christmas',
        'DTSTART;VALUE=DATE:20261225', 'DTSTAMP:20260101T000000Z', 'SEQUENCE:0', 'END:VEVENT', 'END:VCALENDAR',
      ),
      ['2026-12-25 all-day Christmas', '2027-12-25 all-day Christmas'],
    ],
  ];

  it.each(fixtures)('%s: the readers agree with what we import', (_name, text, occurrences) => {
    const seen = readers(text, '2026-01-01', '2028-01-01');
    expect(seen.python).toEqual(occurrences);
    expect(seen.libical).toEqual(occurrences);
    const imported = readICalendar(new TextEncoder().encode(text));
    expect(imported.records).toHaveLength(1);
    const [day, time, ...title] = occurrences[0].split(' ');
    expect(imported.records[0]).toMatchObject({ title: title.join(' '), date: day, start: time === 'all-day' ? '' : time });
    // A zone whose clock changes on other days than ours cannot be kept exactly, and says so.
    expect(imported.simplified).toBe(new Set(occurrences.map((o) => o.split(' ')[1])).size > 1 ? 1 : 0);
  });
});

describe.skipIf(readersMissing)('extra start days (RDATE)', { timeout: 60_000 }, () => {
  it('imported as events of their own, the app shows what the readers see', () => {
    const text = [
      'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//EN',
      'BEGIN:VEVENT', 'UID:club@example.org', 'DTSTAMP:20260101T000000Z', 'SUMMARY:Club',
      'DTSTART;TZID=Europe/Berlin:20260302T180000', 'DTEND;TZID=Europe/Berlin:20260302T193000',
      'RRULE:FREQ=WEEKLY;COUNT=4', 'EXDATE;TZID=Europe/Berlin:20260316T180000',
      'RDATE:20260305T160000Z,20260401T160000Z', 'RDATE:20260410T160000Z',
      'END:VEVENT', 'END:VCALENDAR', '',
    ].join('\r\n');
    const seen = readers(text, '2026-01-01', '2027-01-01');
    const records = readICalendar(new TextEncoder().encode(text)).records;
    const app = records
      .flatMap((r) => expand(r, parseDateKey('2026-01-01'), parseDateKey('2026-12-31')).map((o) => `${o.date} ${r.start} ${r.title}`))
      .sort();
    expect(app).toEqual(['2026-03-02 18:00 Club', '2026-03-05 17:00 Club', '2026-03-09 18:00 Club', '2026-03-23 18:00 Club', '2026-04-01 18:00 Club', '2026-04-10 18:00 Club']);
    expect(seen.python).toEqual(app);
    expect(seen.libical).toEqual(app);
  });
});
