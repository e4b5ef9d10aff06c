// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { decodeUtf8, parseEventFile, serializeEventFile } from '../../src/exchange/exchange';
import { events, type CalendarEvent } from '../../src/model/store';

const base: CalendarEvent = {
  id: 'a1',
  title: 'Standup',
  loc: 'Room 4',
  desc: '',
  date: '2025-03-05',
  allDay: false,
  start: '09:00',
  end: '09:15',
  color: '#d93025',
  repeat: 'weekly',
  remind: 5,
};

const parse = (value: unknown, taken = new Set<string>()) => parseEventFile(JSON.stringify(value), taken);
const one = (fields: Record<string, unknown>) => parse([{ title: 'T', date: '2025-01-01', ...fields }])![0];

beforeEach(() => {
  events.length = 0;
});

describe('export layout', () => {
  it('writes two-space JSON with stored member order and no final newline', () => {
    const shuffled = { remind: 5, id: 'a1', color: '#d93025', title: 'Standup', loc: 'Room 4', desc: '', date: '2025-03-05', allDay: false, start: '09:00', end: '09:15', repeat: 'weekly' };
    const text = serializeEventFile([shuffled as CalendarEvent]);
    expect(text).toBe(
      [
        '{',
        '  "app": "veloria-calendar",',
        '  "version": 1,',
        '  "events": [',
        '    {',
        '      "id": "a1",',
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
      ].join('\n'),
    );
  });

  it('writes an empty calendar as []', () => {
    expect(serializeEventFile([])).toBe('{\n  "app": "veloria-calendar",\n  "version": 1,\n  "events": []\n}');
  });

  it('keeps characters as they are', () => {
    expect(serializeEventFile([{ ...base, title: 'Tết "quoted" \\ <b>' }])).toContain('"title": "Tết \\"quoted\\" \\\\ <b>"');
  });
});

describe('import acceptance', () => {
  it.each([
    ['null', null],
    ['a number', 42],
    ['a string', 'x'],
    ['an object without events', { app: 'veloria-calendar' }],
    ['events that is not an array', { events: {} }],
  ])('rejects %s at the top level', (_name, value) => {
    expect(parse(value)).toBeNull();
  });

  it('rejects text that is not JSON', () => {
    expect(parseEventFile('{"events": [', new Set())).toBeNull();
  });

  it('takes a bare array, an event file and any object with events alike', () => {
    const rec = { title: 'A', date: '2025-01-01' };
    expect(parse([rec])).toHaveLength(1);
    expect(parse({ app: 'x', version: 9, events: [rec] })).toHaveLength(1);
    expect(parse({ events: [rec] })).toHaveLength(1);
    expect(parse([])).toEqual([]);
  });

  it.each([
    ['a numeric date', { title: 'A', date: 20250101 }],
    ['a missing title', { date: '2025-01-01' }],
    ['a title that is not text', { title: 5, date: '2025-01-01' }],
    ['a date of the wrong shape', { title: 'A', date: '2025-1-01' }],
    ['non-ASCII digits in the date', { title: 'A', date: '２０２５-01-01' }],
    ['an array', ['A', '2025-01-01']],
    ['null', null],
  ])('skips a record with %s', (_name, rec) => {
    expect(parse([rec, { title: 'ok', date: '2025-01-01' }])!.map((r) => r.title)).toEqual(['ok']);
  });

  it('passes a date of the right shape even when it names no real day', () => {
    expect(one({ date: '2024-13-45' }).date).toBe('2024-13-45');
  });
});

describe('import normalisation', () => {
  it.each([
    ['title cut to 120 units, not trimmed', { title: ' ' + 'x'.repeat(200) }, 'title', ' ' + 'x'.repeat(119)],
    ['empty title kept', { title: '' }, 'title', ''],
    ['loc kept untrimmed', { loc: '  far  ' }, 'loc', '  far  '],
    ['loc null', { loc: null }, 'loc', ''],
    ['loc false', { loc: false }, 'loc', ''],
    ['loc 0', { loc: 0 }, 'loc', ''],
    ['loc number', { loc: 12.5 }, 'loc', '12.5'],
    ['loc true', { loc: true }, 'loc', 'true'],
    ['desc long kept whole', { desc: 'd'.repeat(5000) }, 'desc', 'd'.repeat(5000)],
    ['allDay "false" is true', { allDay: 'false' }, 'allDay', true],
    ['allDay 0 is false', { allDay: 0 }, 'allDay', false],
    ['allDay "" is false', { allDay: '' }, 'allDay', false],
    ['allDay 1 is true', { allDay: 1 }, 'allDay', true],
    ['start of right shape', { start: '25:99' }, 'start', '25:99'],
    ['start missing', {}, 'start', '09:00'],
    ['start bad', { start: '9:00' }, 'start', '09:00'],
    ['end bad', { end: '10:0' }, 'end', ''],
    ['end before start kept', { start: '10:00', end: '09:00' }, 'end', '09:00'],
    ['colour exact', { color: '#188038' }, 'color', '#188038'],
    ['colour in upper case', { color: '#A142F4' }, 'color', '#1a73e8'],
    ['repeat known', { repeat: 'yearly' }, 'repeat', 'yearly'],
    ['repeat unknown', { repeat: 'Weekly' }, 'repeat', 'none'],
    ['remind number', { remind: 30 }, 'remind', 30],
    ['remind text', { remind: '15' }, 'remind', -1],
    ['remind other number', { remind: 10 }, 'remind', -1],
  ])('%s', (_name, fields, member, value) => {
    expect(one(fields)[member as keyof CalendarEvent]).toStrictEqual(value);
  });

  it('keeps no times on an all-day record', () => {
    expect(one({ allDay: true, start: '10:00', end: '11:00' })).toMatchObject({ start: '', end: '' });
  });

  it('writes members in stored order and drops unknown ones', () => {
    const r = one({ extra: 1, remind: 0, id: 'z' });
    expect(Object.keys(r)).toEqual(['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind']);
  });

  it('never shares an id with a stored event or an earlier record of the file', () => {
    const taken = new Set(['stored']);
    const out = parse(
      [
        { id: 'stored', title: 'a', date: '2025-01-01' },
        { id: 'dup', title: 'b', date: '2025-01-01' },
        { id: 'dup', title: 'c', date: '2025-01-01' },
        { id: 7, title: 'd', date: '2025-01-01' },
        { title: 'e', date: '2025-01-01' },
        { id: '', title: 'f', date: '2025-01-01' },
      ],
      taken,
    )!;
    expect(out[1].id).toBe('dup');
    const ids = out.map((r) => r.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).not.toContain('stored');
    expect(ids.every((id) => taken.has(id))).toBe(true);
  });

  it('round-trips an export into an empty calendar, and imports again under new ids', () => {
    const list = [base, { ...base, id: 'b2', allDay: true, start: '', end: '', repeat: 'none', remind: -1, title: 'Tết' }];
    const text = serializeEventFile(list);
    const taken = new Set<string>();
    const first = parseEventFile(text, taken)!;
    expect(first).toEqual(list);
    const second = parseEventFile(text, taken)!;
    expect(second.map((r) => r.title)).toEqual(['Standup', 'Tết']);
    expect(second.map((r) => r.id).some((id) => id === 'a1' || id === 'b2')).toBe(false);
  });
});

describe('decoding', () => {
  const utf8 = (s: string) => new TextEncoder().encode(s);

  it('drops a byte-order mark', () => {
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...utf8('[{"title":"Tết","date":"2025-01-29"}]')]);
    expect(parseEventFile(decodeUtf8(bytes), new Set())![0].title).toBe('Tết');
  });

  it('turns invalid sequences into U+FFFD', () => {
    expect(decodeUtf8(new Uint8Array([0x61, 0xff, 0x62, 0xc3]))).toBe('a\ufffdb\ufffd');
  });
});
