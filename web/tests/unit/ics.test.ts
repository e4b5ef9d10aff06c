// The iCalendar reader and writer: text layer, mapping of VEVENTs to records, the writer's
// form, round trips and merging by UID. Times are read in Europe/Berlin.
process.env.TZ = 'Europe/Berlin';
import { describe, expect, it } from 'vitest';
import { IcsError, parseICalendar, unfoldBytes } from '../../src/exchange/icsText';
import { planImport, readICalendar } from '../../src/exchange/icsImport';
import { writeICalendar } from '../../src/exchange/icsExport';
import { lastDay, lunarDays } from '../../src/exchange/icsModel';
import type { IcsRecord } from '../../src/exchange/icsRecord';

const enc = new TextEncoder();
const cal = (...lines: string[]) => enc.encode(['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//EN', ...lines, 'END:VCALENDAR', ''].join('\r\n'));
const vevent = (...lines: string[]) => ['BEGIN:VEVENT', 'DTSTAMP:20260101T000000Z', ...lines, 'END:VEVENT'];
const now = new Date(Date.UTC(2026, 11, 14, 1, 0, 0));
const base = { id: '', title: 'x', loc: '', desc: '', allDay: false, start: '09:00', end: '10:00', color: '#1a73e8', repeat: 'none', remind: -1 };

/** Reads one VEVENT and gives its record without the empty id. */
function one(...lines: string[]) {
  const r = readICalendar(cal(...vevent('UID:t1', 'SUMMARY:x', ...lines)));
  expect(r.records).toHaveLength(1);
  const { id: _id, uid: _uid, stamp: _stamp, ...rest } = r.records[0];
  return { rec: rest, simplified: r.simplified, skipped: r.skipped };
}

describe('text layer', () => {
  it('joins a fold that split a UTF-8 sequence, and unescapes TEXT', () => {
    const summary = enc.encode('SUMMARY:T\u1EBFt \\, \\; \\\\ \\n<b>');
    // Fold inside the three bytes of "ế".
    const folded = new Uint8Array([...summary.subarray(0, 10), 0x0d, 0x0a, 0x20, ...summary.subarray(10)]);
    const file = new Uint8Array([
      ...enc.encode('BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f\r\nDTSTART:20260101T100000Z\r\n'),
      ...folded,
      ...enc.encode('\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'),
    ]);
    expect(new TextDecoder().decode(unfoldBytes(file))).toContain('SUMMARY:T\u1EBFt');
    expect(readICalendar(file).records[0].title).toBe('T\u1EBFt , ; \\ \n<b>');
  });

  it('reads quoted parameter values holding colons and semicolons', () => {
    const [c] = parseICalendar('BEGIN:VCALENDAR\nBEGIN:VEVENT\nATTENDEE;CN="Doe; J: x";ROLE=CHAIR:mailto:j@x\nEND:VEVENT\nEND:VCALENDAR\n');
    expect(c.comps[0].props[0]).toEqual({ name: 'ATTENDEE', params: [{ name: 'CN', values: ['Doe; J: x'] }, { name: 'ROLE', values: ['CHAIR'] }], value: 'mailto:j@x' });
  });

  it.each([
    ['plain text', 'hello world\n'],
    ['JSON', '{"events": []}'],
    ['a cut-off file', 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20260101\r\n'],
    ['a VEVENT inside a VEVENT', 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'],
    ['an END that closes nothing open', 'BEGIN:VCALENDAR\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n'],
    ['an END of another component', 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VTODO\r\nEND:VCALENDAR\r\n'],
    ['components nested too deeply', `BEGIN:VCALENDAR\r\n${Array.from({ length: 9 }, (_, i) => `BEGIN:X-${i}\r\n`).join('')}`],
  ])('refuses %s', (_name, text) => {
    expect(() => readICalendar(enc.encode(text))).toThrow(IcsError);
  });

  it('refuses binary data', () => {
    const bytes = new Uint8Array([...enc.encode('BEGIN:VCALENDAR\r\n'), 0, 1, 2, 0xff, ...enc.encode('\r\nEND:VCALENDAR\r\n')]);
    expect(() => readICalendar(bytes)).toThrow(IcsError);
  });
});

describe('VEVENT to record', () => {
  it.each<[string, string[], Partial<IcsRecord>]>([
    ['Outlook: a Windows zone name', ['DTSTART;TZID=Pacific Standard Time:20260310T090000', 'DTEND;TZID=Pacific Standard Time:20260310T093000'], { date: '2026-03-10', start: '17:00', end: '17:30' }],
    ['Google: UTC times', ['DTSTART:20260615T070000Z', 'DTEND:20260615T080000Z'], { date: '2026-06-15', start: '09:00', end: '10:00' }],
    ['Apple: floating all-day over three days', ['DTSTART;VALUE=DATE:20261224', 'DTEND;VALUE=DATE:20261227'], { date: '2026-12-24', allDay: true, start: '', end: '', endDate: '2026-12-26' }],
    ['an all-day day without DTEND', ['DTSTART;VALUE=DATE:20261224'], { date: '2026-12-24', allDay: true, start: '', end: '' }],
    ['an all-day event given by DURATION', ['DTSTART;VALUE=DATE:20260501', 'DURATION:P2D'], { date: '2026-05-01', allDay: true, endDate: '2026-05-02', start: '', end: '' }],
    ['a floating time', ['DTSTART:20260701T183000', 'DURATION:PT45M'], { date: '2026-07-01', start: '18:30', end: '19:15' }],
    ['a quoted zone with a path prefix', ['DTSTART;TZID="/example.org/2005/Asia/Ho_Chi_Minh":20260701T090000'], { date: '2026-07-01', start: '04:00', end: '' }],
    ['past midnight', ['DTSTART:20261221T210000Z', 'DTEND:20261222T010000Z'], { date: '2026-12-21', start: '22:00', end: '02:00', endDate: '2026-12-22' }],
    ['a shift of day through the zone', ['DTSTART;TZID=America/New_York:20260302T200000', 'DURATION:PT1H', 'RRULE:FREQ=WEEKLY;BYDAY=MO,TH'], { date: '2026-03-03', start: '02:00', end: '03:00', repeat: 'weekly', rule: { days: [2, 5] } }],
  ])('%s', (_name, lines, expected) => {
    const { rec } = one(...lines);
    expect(rec).toMatchObject(expected);
    if (!('endDate' in expected)) expect(rec.endDate).toBeUndefined();
  });

  it.each<[string, string, string, Partial<IcsRecord>]>([
    ['every third day, five times', '20260105', 'FREQ=DAILY;INTERVAL=3;COUNT=5', { repeat: 'daily', rule: { interval: 3, count: 5 } }],
    ['weekdays as a daily rule', '20260105', 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR', { repeat: 'weekly', rule: { days: [1, 2, 3, 4, 5] } }],
    ['Monday, Wednesday, Friday until March', '20260105', 'FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20260331T225959Z', { repeat: 'weekly', rule: { days: [1, 3, 5], until: '2026-03-31' } }],
    ['UNTIL before the day\'s start time ends the day before', '20260105', 'FREQ=DAILY;UNTIL=20260110T065959Z', { repeat: 'daily', rule: { until: '2026-01-09' } }],
    ['every other week', '20260105', 'FREQ=WEEKLY;INTERVAL=2', { repeat: 'weekly', rule: { interval: 2 } }],
    ['the 31st of months that have one', '20260131', 'FREQ=MONTHLY;BYMONTHDAY=31', { repeat: 'monthly' }],
    ['the last Friday', '20260130', 'FREQ=MONTHLY;BYDAY=-1FR', { repeat: 'monthly', rule: { nth: -1 } }],
    ['the second Tuesday by BYSETPOS', '20260113', 'FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2', { repeat: 'monthly', rule: { nth: 2 } }],
    ['29 February', '20240229', 'FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29', { repeat: 'yearly', date: '2024-02-29' }],
    ['the fourth Thursday of November', '20261126', 'FREQ=YEARLY;BYMONTH=11;BYDAY=4TH', { repeat: 'monthly', rule: { interval: 12, nth: 4 } }],
    ['a first day that the rule does not match moves to the first match', '20260101', 'FREQ=MONTHLY;BYMONTHDAY=15', { repeat: 'monthly', date: '2026-01-15' }],
  ])('RRULE: %s', (_name, day, rrule, expected) => {
    const { rec, simplified } = one(`DTSTART;TZID=Europe/Berlin:${day}T080000`, `RRULE:${rrule}`);
    expect(rec).toMatchObject({ date: `${day.slice(0, 4)}-${day.slice(4, 6)}-${day.slice(6)}`, ...expected });
    expect(simplified).toBe(expected.date && expected.date.replace(/-/g, '') !== day ? 1 : 0);
  });

  it.each([
    ['BYSETPOS over several days', 'FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1', { repeat: 'monthly' }],
    ['several days of the month', 'FREQ=MONTHLY;BYMONTHDAY=1,15', { repeat: 'monthly' }],
    ['an hourly rule', 'FREQ=HOURLY;INTERVAL=2', { repeat: 'none' }],
    ['a rule by week number', 'FREQ=YEARLY;BYWEEKNO=20', { repeat: 'yearly' }],
  ])('what the app cannot hold is kept as near as it can and counted: %s', (_name, rrule, expected) => {
    const { rec, simplified } = one('DTSTART:20260105T080000Z', `RRULE:${rrule}`);
    expect(rec).toMatchObject(expected);
    expect(simplified).toBe(1);
  });

  it.each([
    // name, the VEVENT's lines, every record as "uid date start-end endDate", simplified count
    ['RDATE-only, UTC times', ['DTSTART:20260105T080000Z', 'DTEND:20260105T093000Z', 'RDATE:20260110T080000Z,20260112T230000Z'],
      ['t1 2026-01-05 09:00-10:30', 't1/rdate-20260110T0900 2026-01-10 09:00-10:30', 't1/rdate-20260113T0000 2026-01-13 00:00-01:30']],
    ['a PERIOD by its start; the first day repeated and a left-out day are dropped', ['DTSTART;TZID=Europe/Berlin:20260105T080000', 'DTEND;TZID=Europe/Berlin:20260105T090000',
      'RRULE:FREQ=WEEKLY;COUNT=3', 'EXDATE;TZID=Europe/Berlin:20260112T080000', 'RDATE;VALUE=PERIOD:20260107T170000Z/PT2H,20260112T070000Z/PT1H', 'RDATE;TZID=Europe/Berlin:20260105T080000'],
      ['t1 2026-01-05 08:00-09:00', 't1/rdate-20260107T1800 2026-01-07 18:00-19:00']],
    ['all-day over two days, a DATE list', ['DTSTART;VALUE=DATE:20260301', 'DTEND;VALUE=DATE:20260303', 'RDATE;VALUE=DATE:20260401,21990101,30000101'],
      ['t1 2026-03-01 - 2026-03-02', 't1/rdate-20260401 2026-04-01 - 2026-04-02', 't1/rdate-21990101 2199-01-01 - 2199-01-02']],
  ])('extra start days (RDATE) become events of their own, as long as the first, counted once: %s', (_name, lines, expected) => {
    const r = readICalendar(cal(...vevent('UID:t1', 'SUMMARY:x', ...lines)));
    expect(r.records.map((x) => `${x.uid} ${x.date} ${x.start}-${x.end}${x.endDate ? ' ' + x.endDate : ''}`)).toEqual(expected);
    expect(r.records.slice(1).every((x) => x.repeat === 'none' && !x.rule && !x.exdates)).toBe(true);
    expect(r.simplified).toBe(1);
    // A second import of the same file finds every one of them.
    const first = planImport(r.records, [], (t) => `n${t.size}`).list;
    const again = planImport(readICalendar(cal(...vevent('UID:t1', 'SUMMARY:x', ...lines))).records, first, (t) => `m${t.size}`);
    expect([again.added, again.unchanged]).toEqual([0, expected.length]);
  });

  it.each([
    ['FREQ=SECONDLY', ['DTSTART:20260105T080000Z', 'RRULE:FREQ=SECONDLY']],
    ['COUNT=10^9', ['DTSTART:20260105T080000Z', 'RRULE:FREQ=DAILY;COUNT=1000000000']],
    ['INTERVAL=10^6', ['DTSTART:20260105T080000Z', 'RRULE:FREQ=DAILY;INTERVAL=1000000']],
    ['the year 1', ['DTSTART:00010101T080000Z']],
    ['the year 9999', ['DTSTART;VALUE=DATE:99991231']],
    ['30 February', ['DTSTART;VALUE=DATE:20260230']],
    ['no DTSTART', []],
    ['an event of a hundred years', ['DTSTART;VALUE=DATE:20260101', 'DTEND;VALUE=DATE:21260101']],
  ])('skips and counts nonsense: %s', (_name, lines) => {
    const r = readICalendar(cal(...vevent('UID:bad', 'SUMMARY:bad', ...lines), ...vevent('UID:good', 'SUMMARY:good', 'DTSTART:20260105T080000Z')));
    expect(r.records.map((x) => x.title)).toEqual(['good']);
    expect(r.skipped).toBe(1);
  });

  it.each([
    ['TRIGGER:-PT15M', 15, 0],
    ['TRIGGER:-PT10M', 15, 1],
    ['TRIGGER;RELATED=START:-PT1H', 60, 0],
    ['TRIGGER:-P1D', 60, 1],
    ['TRIGGER:PT0S', 0, 0],
    ['TRIGGER;RELATED=END:-PT150M', 30, 0],
    ['TRIGGER;RELATED=END:-PT90M', 0, 1],
    ['TRIGGER;VALUE=DATE-TIME:20260105T075500Z', 5, 0],
  ])('VALARM %s gives the reminder %i', (trigger, remind, simplified) => {
    const r = one('DTSTART:20260105T080000Z', 'DTEND:20260105T100000Z', 'BEGIN:VALARM', 'ACTION:DISPLAY', trigger, 'END:VALARM');
    expect(r.rec.remind).toBe(remind);
    expect(r.simplified).toBe(simplified);
  });

  it.each([
    ['COLOR:crimson', '#d93025'],
    ['COLOR:darkorange', '#e37400'],
    ['COLOR:teal', '#007b83'],
    ['X-VELORIA-COLOR:#a142f4', '#a142f4'],
    ['X-OUTLOOK-COLOR:#2E8B57', '#188038'],
    ['X-UNRELATED:1', '#1a73e8'],
  ])('colour from %s', (line, color) => {
    expect(one('DTSTART:20260105T080000Z', line).rec.color).toBe(color);
  });

  it('takes the calendar colour Apple writes for events without their own', () => {
    const r = readICalendar(cal('X-APPLE-CALENDAR-COLOR:#FF2968', ...vevent('UID:a', 'DTSTART;VALUE=DATE:20260105')));
    expect(r.records[0].color).toBe('#d01884');
  });

  it('keeps markup in every text field as text', () => {
    const bad = '<img src=x onerror="alert(1)"><script>alert(2)</script>';
    const r = readICalendar(cal(...vevent('UID:m', 'DTSTART:20260105T080000Z', `SUMMARY:${bad}`, `LOCATION:${bad}`, `DESCRIPTION:${bad}`)));
    expect(r.records[0]).toMatchObject({ title: bad, loc: bad, desc: bad });
  });

  it('turns EXDATE and RECURRENCE-ID into exception days and an override of the series', () => {
    const r = readICalendar(
      cal(
        ...vevent('UID:s1', 'SUMMARY:Standup', 'DTSTART;TZID=W. Europe Standard Time:20260105T093000', 'DTEND;TZID=W. Europe Standard Time:20260105T094500', 'RRULE:FREQ=WEEKLY;COUNT=10', 'EXDATE;TZID=W. Europe Standard Time:20260112T093000,20260119T093000'),
        ...vevent('UID:s1', 'SUMMARY:Standup (moved)', 'RECURRENCE-ID;TZID=W. Europe Standard Time:20260126T093000', 'DTSTART;TZID=W. Europe Standard Time:20260127T110000', 'DTEND;TZID=W. Europe Standard Time:20260127T111500'),
        ...vevent('UID:s1', 'STATUS:CANCELLED', 'RECURRENCE-ID;TZID=W. Europe Standard Time:20260202T093000', 'DTSTART;TZID=W. Europe Standard Time:20260202T093000'),
      ),
    );
    expect(r.records).toHaveLength(2);
    expect(r.records[0]).toMatchObject({ date: '2026-01-05', repeat: 'weekly', rule: { count: 10 }, exdates: ['2026-01-12', '2026-01-19', '2026-01-26', '2026-02-02'], uid: 's1' });
    expect(r.records[1]).toMatchObject({ title: 'Standup (moved)', date: '2026-01-27', start: '11:00', end: '11:15', repeat: 'none', series: 's1', orig: '2026-01-26' });
  });
});

describe('writer', () => {
  const records: IcsRecord[] = [
    { ...base, id: 'a', title: 'Tết ở quê 🎉 '.repeat(9), loc: 'Huế; "x", y\\z', desc: 'line one\nline two', date: '2026-01-05', repeat: 'weekly', rule: { days: [1, 3], count: 8 }, exdates: ['2026-01-07'], remind: 15 },
    { ...base, id: 'b', title: 'Leap', date: '2024-02-29', allDay: true, start: '', end: '', repeat: 'yearly' },
    { ...base, id: 'c', title: 'Trip', date: '2026-07-01', allDay: true, start: '', end: '', endDate: '2026-07-03', uid: 'trip@example.com', seq: 3, stamp: '20260601T120000Z' },
    { ...base, id: 'd', title: 'Moved', date: '2026-01-13', start: '11:00', end: '12:00', series: 'a', orig: '2026-01-12', uid: 'a@veloria.calendar' },
  ];
  const { text, count } = writeICalendar(records, { now });
  const physical = text.split('\r\n');

  it('writes CRLF lines of at most 75 octets, never splitting a UTF-8 sequence', () => {
    expect(count).toBe(4);
    expect(text.endsWith('END:VCALENDAR\r\n')).toBe(true);
    expect(text.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
    for (const line of physical) {
      const bytes = enc.encode(line);
      expect(bytes.length).toBeLessThanOrEqual(75);
      expect(line).not.toMatch(/\uFFFD/);
    }
    expect(physical.some((l) => l.startsWith(' '))).toBe(true);
  });

  it('has VERSION, PRODID, and UID and DTSTAMP on every VEVENT', () => {
    const unfolded = text.replace(/\r\n /g, '');
    expect(unfolded).toMatch(/^BEGIN:VCALENDAR\r\nVERSION:2\.0\r\nPRODID:/);
    const blocks = unfolded.split('BEGIN:VEVENT').slice(1);
    expect(blocks).toHaveLength(4);
    for (const b of blocks) expect(b).toMatch(/\r\nUID:[^\r]+\r\nDTSTAMP:20261214T010000Z\r\n/);
    expect(unfolded).toContain('UID:a@veloria.calendar\r\n');
    expect(unfolded).toContain('UID:trip@example.com\r\nDTSTAMP:20261214T010000Z\r\nSEQUENCE:3\r\nLAST-MODIFIED:20260601T120000Z\r\n');
    expect(unfolded).toContain('LOCATION:Huế\\; "x"\\, y\\\\z\r\n');
    expect(unfolded).toContain('DESCRIPTION:line one\\nline two\r\n');
  });

  it('writes rules with explicit parts, exclusive all-day ends, EXDATE, RECURRENCE-ID and VALARM', () => {
    const unfolded = text.replace(/\r\n /g, '');
    expect(unfolded).toContain('DTSTART;TZID=Europe/Berlin:20260105T090000\r\nDTEND;TZID=Europe/Berlin:20260105T100000\r\n');
    expect(unfolded).toContain('RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=8\r\nEXDATE;TZID=Europe/Berlin:20260107T090000\r\n');
    expect(unfolded).toContain('TRIGGER:-PT15M');
    expect(unfolded).toContain('DTSTART;VALUE=DATE:20240229\r\nDTEND;VALUE=DATE:20240301\r\n');
    expect(unfolded).toContain('RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29\r\n');
    expect(unfolded).toContain('DTSTART;VALUE=DATE:20260701\r\nDTEND;VALUE=DATE:20260704\r\n');
    expect(unfolded).toContain('RECURRENCE-ID;TZID=Europe/Berlin:20260112T090000\r\n');
    expect(unfolded).toMatch(/BEGIN:VTIMEZONE\r\nTZID:Europe\/Berlin\r\n/);
  });

  it('reads its own file back to the same records', () => {
    const back = readICalendar(enc.encode(text));
    const plan = planImport(back.records, [], (taken) => `n${taken.size}`);
    const strip = (r: IcsRecord) => {
      const { id: _i, uid: _u, seq: _q, stamp: _s, series: _se, ...rest } = r;
      return rest;
    };
    expect(back.simplified + back.skipped).toBe(0);
    expect(plan.list.map(strip)).toEqual(
      records.map((r) => strip(r.id === 'a' ? { ...r, exdates: ['2026-01-07', '2026-01-12'] } : r)),
    );
    expect(plan.list[3].series).toBe(plan.list[0].id);
  });
});

describe('a lunar series for a CalDAV server', () => {
  // One UID per item: the series as one VEVENT with its days as RDATE, its changed day as an override.
  const records: IcsRecord[] = [
    { ...base, id: 'L', title: 'Giỗ', date: '2027-02-06', start: '18:00', end: '20:00', repeat: 'yearly', rule: { lunar: true, count: 6 }, exdates: ['2028-01-26', '2029-02-13'] },
    { ...base, id: 'M', title: 'Giỗ (moved)', date: '2028-01-27', start: '19:00', end: '21:00', series: 'L', orig: '2028-01-26' },
  ];
  const text = writeICalendar(records, { now, lunarDays, lastDay, oneUid: true }).text.replace(/\r\n /g, '');

  it('is written with one UID, every day of the rule as RDATE and the left-out ones as EXDATE', () => {
    expect(text.match(/BEGIN:VEVENT/g)).toHaveLength(2);
    expect(new Set(text.match(/^UID:.*$/gm))).toEqual(new Set(['UID:L@veloria.calendar']));
    expect(text).toContain('DTSTART;TZID=Europe/Berlin:20270206T180000\r\nDTEND;TZID=Europe/Berlin:20270206T200000\r\n');
    const rdate = /^RDATE;TZID=Europe\/Berlin:(.*)$/m.exec(text)?.[1].split(',');
    expect(rdate?.slice(0, 2)).toEqual(['20280126T180000', '20290213T180000']);
    expect(rdate).toHaveLength(5);
    expect(text).toContain('EXDATE;TZID=Europe/Berlin:20280126T180000,20290213T180000\r\n');
    expect(text).toContain('RECURRENCE-ID;TZID=Europe/Berlin:20280126T180000\r\n');
    expect(text).not.toContain('X-VELORIA-SERIES');
  });

  it('reads back as the same series and override, not as one event a day', () => {
    const back = readICalendar(enc.encode(text));
    expect(back.simplified + back.skipped).toBe(0);
    const { list } = planImport(back.records, [], (taken) => `n${taken.size}`);
    const strip = ({ id: _i, uid: _u, seq: _q, stamp: _s, series: _se, ...rest }: IcsRecord) => rest;
    expect(list.map(strip)).toEqual(records.map(strip));
    expect(list[1].series).toBe(list[0].id);
  });
});

describe('merging by UID', () => {
  const file = (seq: number, title: string) =>
    readICalendar(
      cal(
        ...vevent('UID:m1', `SEQUENCE:${seq}`, `SUMMARY:${title}`, 'DTSTART;VALUE=DATE:20260105', 'RRULE:FREQ=WEEKLY'),
        ...vevent('UID:m1', `SEQUENCE:${seq}`, 'SUMMARY:one', 'RECURRENCE-ID;VALUE=DATE:20260112', 'DTSTART;VALUE=DATE:20260113'),
        ...vevent('UID:m2', 'SUMMARY:single', 'DTSTART:20260105T080000Z'),
      ),
    ).records;
  let n = 0;
  const ids = () => `id${n++}`;

  it('adds once, then finds the same events again; a higher SEQUENCE updates them in place', () => {
    const first = planImport(file(0, 'Class'), [], ids);
    expect([first.added, first.updated, first.unchanged, first.list.length]).toEqual([2, 0, 0, 3]);
    const again = planImport(file(0, 'Class'), first.list, ids);
    expect([again.added, again.updated, again.unchanged, again.put.length]).toEqual([0, 0, 2, 0]);
    expect(again.list).toEqual(first.list);
    const newer = planImport(file(1, 'Class (room 2)'), first.list, ids);
    expect([newer.added, newer.updated]).toEqual([0, 1]);
    expect(newer.list.map((r) => r.id)).toEqual(first.list.map((r) => r.id));
    expect(newer.list[0].title).toBe('Class (room 2)');
    expect(newer.list[1]).toMatchObject({ series: first.list[0].id, orig: '2026-01-12' });
  });

  it('an export of events made here, imported again, changes nothing', () => {
    const own: IcsRecord[] = [{ ...base, id: 'own1', date: '2026-02-02' }];
    const back = readICalendar(enc.encode(writeICalendar(own, { now }).text)).records;
    const plan = planImport(back, own, ids);
    expect([plan.added, plan.updated, plan.unchanged]).toEqual([0, 0, 1]);
    expect(plan.list).toEqual(own);
  });

  it('a new version without an override drops the old override', () => {
    const first = planImport(file(0, 'Class'), [], ids);
    const only = readICalendar(cal(...vevent('UID:m1', 'SEQUENCE:2', 'SUMMARY:Class', 'DTSTART;VALUE=DATE:20260105', 'RRULE:FREQ=WEEKLY'))).records;
    const plan = planImport(only, first.list, ids);
    expect(plan.removed).toEqual([first.list[1].id]);
    expect(plan.list.map((r) => r.title)).toEqual(['Class', 'single']);
    expect(plan.list[0].exdates).toBeUndefined();
  });
});
