// @vitest-environment happy-dom
// The members after the first eleven: present only when used, checked on import and on load,
// kept through export and import; a calendar of the first format is written exactly as before.
import { beforeEach, describe, expect, it } from 'vitest';
import { parseEventFile, serializeEventFile } from '../../src/exchange/exchange';
import { addEvent, events, eventsChanged, loadEvents, localStorageBackend, setBackend, type CalendarEvent } from '../../src/model/store';
import { makeEvent } from '../fixtures';

const one = (fields: Record<string, unknown>) => parseEventFile(JSON.stringify([{ id: 'x', title: 'T', date: '2025-01-08', start: '09:00', end: '10:00', ...fields }]), new Set())![0];
const later = (r: CalendarEvent) => Object.fromEntries(Object.entries(r).slice(11));

beforeEach(() => {
  setBackend(localStorageBackend);
  localStorage.clear();
  events.length = 0;
  eventsChanged();
});

describe('a calendar of the first format', () => {
  // Written by the version before the later members, byte for byte.
  const oldFile = [
    '{',
    '  "app": "veloria-calendar",',
    '  "version": 1,',
    '  "events": [',
    '    {',
    '      "id": "a1",',
    '      "title": "Giỗ ông",',
    '      "loc": "",',
    '      "desc": "line\\none",',
    '      "date": "2024-02-29",',
    '      "allDay": true,',
    '      "start": "",',
    '      "end": "",',
    '      "color": "#a142f4",',
    '      "repeat": "yearly",',
    '      "remind": -1',
    '    },',
    '    {',
    '      "id": "b2",',
    '      "title": "Standup",',
    '      "loc": "Room 4",',
    '      "desc": "",',
    '      "date": "2025-03-05",',
    '      "allDay": false,',
    '      "start": "09:00",',
    '      "end": "09:15",',
    '      "color": "#d93025",',
    '      "repeat": "weekly",',
    '      "remind": 5',
    '    }',
    '  ]',
    '}',
  ].join('\n');

  it('imports, stores, loads and exports byte for byte as before', async () => {
    const records = parseEventFile(oldFile, new Set())!;
    expect(records.map((r) => Object.keys(r).length)).toEqual([11, 11]);
    localStorage.setItem('cal.events', JSON.stringify(records.slice(0, 1)));
    await loadEvents();
    await addEvent((({ id: _id, ...rest }) => rest)(records[1]));
    const stored = localStorage.getItem('cal.events')!;
    expect(stored).toBe(JSON.stringify(JSON.parse(stored)));
    expect(stored.startsWith('[{"id":"a1","title":"Giỗ ông","loc":"","desc":"line\\none","date":"2024-02-29","allDay":true,')).toBe(true);
    expect(serializeEventFile([events[0], { ...events[1], id: 'b2' }])).toBe(oldFile);
  });
});

describe('checking the later members', () => {
  it.each([
    ['an end date after the date', { endDate: '2025-01-10' }, { endDate: '2025-01-10' }],
    ['an end date not after the date', { endDate: '2025-01-08' }, {}],
    ['an end date of another shape', { endDate: '2025-1-10' }, {}],
    ['an end date on a timed event without an end', { endDate: '2025-01-09', end: '' }, {}],
    ['a rule without a repeat', { rule: { interval: 2 } }, {}],
    ['an interval', { repeat: 'daily', rule: { interval: 3 } }, { rule: { interval: 3 } }],
    ['an interval of 1, a fraction, a string', { repeat: 'daily', rule: { interval: 1 } }, {}],
    ['an interval as text', { repeat: 'daily', rule: { interval: '2' } }, {}],
    ['weekdays, the first day’s added, sorted, unique', { repeat: 'weekly', rule: { days: [5, 1, 1, 9, 'x'] } }, { rule: { days: [1, 3, 5] } }],
    ['weekdays on a monthly rule', { repeat: 'monthly', rule: { days: [1, 2] } }, {}],
    ['the 2nd weekday when the first day is one', { repeat: 'monthly', rule: { nth: 2 } }, { rule: { nth: 2 } }],
    ['a position the first day does not have', { repeat: 'monthly', rule: { nth: 3 } }, {}],
    ['position 5', { repeat: 'monthly', rule: { nth: 5 } }, {}],
    ['lunar on a yearly rule', { repeat: 'yearly', rule: { lunar: true } }, { rule: { lunar: true } }],
    ['lunar as text, or on a monthly rule', { repeat: 'monthly', rule: { lunar: 'true' } }, {}],
    ['an end date and a count: the date wins', { repeat: 'daily', rule: { until: '2025-02-01', count: 3 } }, { rule: { until: '2025-02-01' } }],
    ['an end before the first day', { repeat: 'daily', rule: { until: '2024-12-31', count: 3 } }, { rule: { count: 3 } }],
    ['a count of 0', { repeat: 'daily', rule: { count: 0 } }, {}],
    ['a huge count', { repeat: 'daily', rule: { count: 1e9 } }, { rule: { count: 5000 } }],
    ['left-out days, sorted, unique, shape checked', { repeat: 'weekly', exdates: ['2025-01-22', '2025-01-15', '2025-01-22', 15, 'soon'] }, { exdates: ['2025-01-15', '2025-01-22'] }],
    ['left-out days on a one-off', { exdates: ['2025-01-08'] }, {}],
    ['a replaced occurrence whose series is not in the file: it stands alone', { series: 's1', orig: '2025-01-06' }, {}],
    ['a series without its day', { series: 's1' }, {}],
    ['a replaced occurrence that repeats', { repeat: 'daily', series: 's1', orig: '2025-01-06' }, {}],
    ['iCalendar identity', { uid: 'abc@host', seq: 3, stamp: '20250101T120000Z', cal: 'work' }, { uid: 'abc@host', seq: 3, stamp: '20250101T120000Z', cal: 'work' }],
    ['bad identity values', { uid: '', seq: -1, stamp: '2025-01-01', cal: 7 }, {}],
    ['a prototype key', { ['__proto__']: { polluted: true }, rule: { ['__proto__']: 1 } }, {}],
  ])('%s', (_name, given, expected) => {
    const r = one(given);
    expect(later(r)).toEqual(expected);
    expect(Object.keys(r).slice(0, 11)).toEqual(['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('on load keeps a record without them as it is and drops bad ones from one with them', async () => {
    const plain = { id: 'p', title: 'P', date: '2025-01-08', whatever: 1 };
    const bad = { ...makeEvent('b', { date: '2025-01-08', repeat: 'weekly' }), endDate: 'never', rule: { days: [3, 0], interval: 0, count: 2 }, exdates: 'x', seq: 'one', count: 9 };
    localStorage.setItem('cal.events', JSON.stringify([plain, bad]));
    await loadEvents();
    expect(events[0]).toEqual(plain);
    expect(later(events[1])).toEqual({ rule: { days: [0, 3], count: 2 } });
    expect(Object.keys(events[1])).not.toContain('count');
  });
});

describe('export and import keep every capability', () => {
  it('round-trips series with rules, left-out days, a replaced occurrence and identity', () => {
    const list: CalendarEvent[] = [
      makeEvent('s1', { date: '2025-01-06', repeat: 'weekly', rule: { interval: 2, days: [1, 3], until: '2025-06-30' }, exdates: ['2025-01-20'], uid: 'u1@x', seq: 2, stamp: '20250101T000000Z', cal: 'home' }),
      makeEvent('o1', { date: '2025-01-21', start: '11:00', end: '12:00', series: 's1', orig: '2025-01-20', uid: 'u1@x' }),
      makeEvent('t1', { date: '2025-12-21', endDate: '2025-12-23', allDay: true, start: '', end: '' }),
      makeEvent('n1', { date: '2025-12-21', start: '22:00', end: '02:00', endDate: '2025-12-22', repeat: 'monthly', rule: { nth: 3, count: 4 } }),
      makeEvent('l1', { date: '2024-02-09', allDay: true, start: '', end: '', repeat: 'yearly', rule: { lunar: true } }),
    ];
    const text = serializeEventFile(list);
    expect(parseEventFile(text, new Set())).toEqual(list);
    // The rule's members keep their order in the file.
    expect(text).toContain('"rule": {\n        "interval": 2,\n        "days": [\n          1,\n          3\n        ],\n        "until": "2025-06-30"\n      },');
  });

  it('a second import gives the series new ids and its replaced occurrence follows', () => {
    const text = serializeEventFile([
      makeEvent('s1', { date: '2025-01-06', repeat: 'weekly', exdates: ['2025-01-13'] }),
      makeEvent('o1', { date: '2025-01-14', series: 's1', orig: '2025-01-13' }),
      makeEvent('o2', { date: '2025-01-14', series: 'elsewhere', orig: '2025-01-13' }),
    ]);
    const [s, o, lone] = parseEventFile(text, new Set(['s1', 'o1', 'o2']))!;
    expect(s.id).not.toBe('s1');
    expect(o.series).toBe(s.id);
    expect(later(lone)).toEqual({});
  });
});
