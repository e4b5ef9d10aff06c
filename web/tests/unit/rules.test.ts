// Repeat rules against python-dateutil's rrule, over several years that cross the clock changes
// of a zone with daylight saving; and the day index against the expansion, day by day.
process.env.TZ = 'America/New_York';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { parseDateKey } from '../../src/model/dates';
import { events, eventsChanged, expand, occurrencesBetween, occurrencesOn, occursOn, type CalendarEvent, type RepeatRule } from '../../src/model/store';
import { makeEvent } from '../fixtures';
import { randomEvents, referenceScan } from './storeFixtures';

interface Case {
  name: string;
  date: string;
  repeat: string;
  rule?: RepeatRule;
  exdates?: string[];
  from: string;
  to: string;
}

const cases: Case[] = [
  { name: 'daily', date: '2024-03-01', repeat: 'daily', from: '2024-02-20', to: '2024-11-20' },
  { name: 'every 3 days', date: '2024-03-01', repeat: 'daily', rule: { interval: 3 }, from: '2024-01-01', to: '2027-12-31' },
  { name: 'weekly', date: '2024-03-05', repeat: 'weekly', from: '2024-01-01', to: '2026-12-31' },
  { name: 'every 2 weeks on Mon, Wed, Fri', date: '2024-03-06', repeat: 'weekly', rule: { interval: 2, days: [1, 3, 5] }, from: '2024-01-01', to: '2027-06-30' },
  { name: 'every weekday', date: '2024-03-08', repeat: 'weekly', rule: { days: [1, 2, 3, 4, 5] }, from: '2024-03-01', to: '2025-12-31' },
  { name: 'every 3 weeks on Sun and Sat', date: '2024-03-09', repeat: 'weekly', rule: { interval: 3, days: [0, 6] }, from: '2024-01-01', to: '2026-12-31' },
  { name: 'monthly from the 31st', date: '2024-01-31', repeat: 'monthly', from: '2024-01-01', to: '2027-12-31' },
  { name: 'every 2 months from the 30th', date: '2024-01-30', repeat: 'monthly', rule: { interval: 2 }, from: '2024-01-01', to: '2028-12-31' },
  { name: 'monthly on the 2nd Tuesday', date: '2024-03-12', repeat: 'monthly', rule: { nth: 2 }, from: '2024-01-01', to: '2027-12-31' },
  { name: 'monthly on the last Friday', date: '2024-03-29', repeat: 'monthly', rule: { nth: -1 }, from: '2024-01-01', to: '2027-12-31' },
  { name: 'every 3 months on the 4th Sunday', date: '2024-03-24', repeat: 'monthly', rule: { nth: 4, interval: 3 }, from: '2024-01-01', to: '2029-12-31' },
  { name: 'yearly from 29 February', date: '2024-02-29', repeat: 'yearly', from: '2024-01-01', to: '2036-12-31' },
  { name: 'every 2 years', date: '2024-11-03', repeat: 'yearly', rule: { interval: 2 }, from: '2024-01-01', to: '2034-12-31' },
  { name: 'weekly until a date', date: '2024-03-04', repeat: 'weekly', rule: { until: '2024-11-04' }, from: '2024-01-01', to: '2025-12-31' },
  { name: 'daily, 10 times', date: '2024-03-07', repeat: 'daily', rule: { count: 10 }, from: '2024-01-01', to: '2024-12-31' },
  { name: 'Tue and Thu, 15 times, 2 left out', date: '2024-10-29', repeat: 'weekly', rule: { days: [2, 4], count: 15 }, exdates: ['2024-11-05', '2024-11-07'], from: '2024-01-01', to: '2025-12-31' },
  { name: 'monthly from the 31st, 6 times', date: '2024-01-31', repeat: 'monthly', rule: { count: 6 }, from: '2024-01-01', to: '2026-12-31' },
  { name: 'a range that begins later', date: '2020-02-29', repeat: 'monthly', rule: { nth: -1 }, from: '2026-10-01', to: '2027-04-30' },
];

const record = (c: Case, i: number): CalendarEvent =>
  makeEvent(`c${i}`, { date: c.date, repeat: c.repeat, ...(c.rule ? { rule: c.rule } : {}), ...(c.exdates ? { exdates: c.exdates } : {}) });

let oracle: string[][];
beforeAll(() => {
  const script = resolve(__dirname, 'oracle/rrule.py');
  const answer = execFileSync('python3', [script], { input: JSON.stringify(cases), env: { ...process.env, TZ: 'America/New_York' } });
  oracle = JSON.parse(answer.toString());
});

describe('repeat rules, checked against dateutil', () => {
  it('runs in a zone whose clocks change', () => {
    expect(new Date(2024, 2, 9, 12).getTimezoneOffset()).not.toBe(new Date(2024, 2, 11, 12).getTimezoneOffset());
  });

  it.each(cases.map((c, i) => [c.name, i] as const))('%s', (_name, i) => {
    const c = cases[i];
    const found = expand(record(c, i), parseDateKey(c.from), parseDateKey(c.to)).map((o) => o.date);
    expect(found).toEqual(oracle[i]);
    expect(found.length).toBeGreaterThan(0);
  });

  it('the day index finds exactly the expanded days, with their occurrence dates', () => {
    const list = cases.map(record);
    events.splice(0, events.length, ...list);
    eventsChanged();
    const byDay = new Map<string, string[]>();
    cases.forEach((c, i) => {
      for (const o of expand(list[i], parseDateKey('2024-01-01'), parseDateKey('2026-12-31'))) {
        byDay.set(o.date, [...(byDay.get(o.date) ?? []), list[i].id]);
      }
    });
    for (let d = parseDateKey('2024-01-01'); d <= parseDateKey('2026-12-31'); d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      const on = occurrencesOn(d);
      expect(on.map((o) => o.event.id).sort(), key).toEqual((byDay.get(key) ?? []).sort());
      for (const o of on) expect(o.date).toBe(key);
      expect(list.filter((e) => occursOn(e, d)).length, key).toBe(on.length);
    }
  }, 60_000);
});

describe('events over several days', () => {
  const trip = makeEvent('trip', { date: '2026-12-21', endDate: '2026-12-23', allDay: true, start: '', end: '' });
  const night = makeEvent('night', { date: '2026-12-21', start: '22:00', end: '02:00', endDate: '2026-12-22' });
  const weekend = makeEvent('weekend', { date: '2026-12-05', endDate: '2026-12-06', allDay: true, start: '', end: '', repeat: 'weekly', rule: { count: 4 } });
  const lunch = makeEvent('lunch', { date: '2026-12-22', start: '12:00', end: '13:00' });

  it.each([
    ['2026-12-20', ['weekend 2026-12-19..2026-12-20']],
    ['2026-12-21', ['trip 2026-12-21..2026-12-23', 'night 2026-12-21..2026-12-22']],
    ['2026-12-22', ['trip 2026-12-21..2026-12-23', 'night 2026-12-21..2026-12-22', 'lunch 2026-12-22..2026-12-22']],
    ['2026-12-23', ['trip 2026-12-21..2026-12-23']],
    ['2026-12-06', ['weekend 2026-12-05..2026-12-06']],
    ['2026-12-27', ['weekend 2026-12-26..2026-12-27']],
    ['2027-01-02', []],
  ])('on %s', (day, expected) => {
    events.splice(0, events.length, lunch, weekend, night, trip);
    eventsChanged();
    // All-day first, an event carried over from the day before ahead of those starting that day.
    expect(occurrencesOn(parseDateKey(day)).map((o) => `${o.event.id} ${o.date}..${o.endDate}`)).toEqual(expected);
  });

  it('a range lists each occurrence once, by start, also one that began before it', () => {
    events.splice(0, events.length, lunch, weekend, night, trip);
    eventsChanged();
    const list = occurrencesBetween(parseDateKey('2026-12-22'), parseDateKey('2026-12-31'));
    expect(list.map((o) => `${o.event.id} ${o.date}`)).toEqual([
      'trip 2026-12-21',
      'night 2026-12-21',
      'lunch 2026-12-22',
      'weekend 2026-12-26',
    ]);
  });
});

describe('the day index with the later capabilities', () => {
  it('gives the same occurrences and order as expanding every record, day by day', () => {
    events.splice(0, events.length, ...randomEvents(600, 3, 'rules'));
    eventsChanged();
    expect(events.some((e) => e.series) && events.some((e) => e.rule?.lunar) && events.some((e) => e.endDate)).toBe(true);
    const ids = (list: CalendarEvent[]) => list.map((e) => e.id).join(' ');
    for (let i = 0; i < 200; i++) {
      const day = new Date(2024, 0, 1 + 5 * i);
      expect(ids(occurrencesOn(day).map((o) => o.event)), day.toDateString()).toBe(ids(referenceScan(events, day)));
    }
  }, 60_000);
});
