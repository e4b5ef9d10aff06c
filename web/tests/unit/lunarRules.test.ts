// Yearly on the lunar date: the anchor is the lunar month and day of the first day, the leap
// flag dropped; day 30 falls on 29 in a month of 29 days; a Gregorian year may hold none or two.
import { describe, expect, it } from 'vitest';
import { dateKey, parseDateKey } from '../../src/model/dates';
import { lunarMonthStart, toLunar } from '../../src/model/lunar';
import { events, eventsChanged, expand, occurrencesOn } from '../../src/model/store';
import { makeEvent } from '../fixtures';

const anniversary = (date: string) => makeEvent(`l${date}`, { date, allDay: true, start: '', end: '', repeat: 'yearly', rule: { lunar: true } });
const listing = (date: string, from = '2023-01-01', to = '2036-12-31') =>
  expand(anniversary(date), parseDateKey(from), parseDateKey(to)).map((o) => o.date + (o.moved ? '*' : ''));
const jdnOf = (d: Date) => Math.round(d.getTime() / 86_400_000 - d.getTimezoneOffset() / 1440) + 2440588;

describe('lunar months', () => {
  it.each([
    [2023, 2, '2023-03-22'],
    [2025, 6, '2025-07-25'],
    [2028, 5, '2028-06-23'],
    [2031, 3, '2031-04-21'],
    [2033, 11, '2033-12-22'],
  ])('lunar year %i has a leap month %i, beginning %s', (y, m, start) => {
    const leap = lunarMonthStart(y, m, true)!;
    expect(leap).toBeDefined();
    const first = new Date(parseDateKey(start));
    expect(leap.start).toBe(jdnOf(first));
    expect(toLunar(first)).toEqual({ d: 1, m, y, leap: true });
    expect(lunarMonthStart(y, m === 12 ? 1 : m + 1, true)).toBeUndefined();
  });

  it('finds the first day of every month that toLunar names, 1990 to 2060', () => {
    for (let d = new Date(1990, 0, 1); d.getFullYear() < 2061; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const l = toLunar(d);
      const month = lunarMonthStart(l.y, l.m, l.leap);
      expect(month && month.start + l.d - 1, dateKey(d)).toBe(jdnOf(d));
      expect(l.d).toBeLessThanOrEqual(month!.length);
    }
  }, 60_000);
});

describe('yearly on the lunar date', () => {
  it.each([
    // first day (its lunar date), occurrences from 2023 to 2036; * = day 30 moved to 29
    ['2024-02-09 (30/12/2023): in years whose month 12 has 29 days, the 29th', '2024-02-09', '2024-02-09 2025-01-28* 2026-02-16* 2027-02-05* 2028-01-25* 2029-02-12* 2030-02-01* 2031-01-22* 2032-02-10* 2033-01-30 2034-02-18 2035-02-07 2036-01-27'],
    ['2023-04-05 (15/2+, inside the leap month): the regular month 2 from then on', '2023-04-05', '2023-04-05 2024-03-24 2025-03-14 2026-04-02 2027-03-22 2028-03-10 2029-03-29 2030-03-18 2031-03-07 2032-03-25 2033-03-15 2034-04-03 2035-03-24 2036-03-12'],
    ['2024-01-11 (1/12/2023): two in 2024, none in 2025, across the year boundary', '2024-01-11', '2024-01-11 2024-12-31 2026-01-19 2027-01-08 2027-12-28 2029-01-15 2030-01-04 2030-12-25 2032-01-13 2033-01-01 2034-01-20 2035-01-09 2035-12-29'],
  ])('%s', (_name, date, expected) => {
    expect(listing(date).join(' ')).toBe(expected);
  });

  it.each([
    [2023, 2],
    [2025, 6],
    [2028, 5],
    [2031, 3],
    [2033, 11],
  ])('lunar year %i holds the anniversary of a 10/%i once, in the regular month, never in the leap month', (year, month) => {
    // The 10th of that month a year before.
    const start = lunarMonthStart(year - 1, month, false)!.start + 9 - 2440588;
    const date = dateKey(new Date(1970, 0, 1 + start));
    const anchor = toLunar(parseDateKey(date));
    expect(anchor).toMatchObject({ m: month, leap: false });
    const inYear = listing(date, `${year - 1}-06-01`, `${year + 1}-06-30`).filter((k) => toLunar(parseDateKey(k.replace('*', ''))).y === year);
    expect(inYear).toHaveLength(1);
    expect(toLunar(parseDateKey(inYear[0]))).toMatchObject({ m: month, d: anchor.d, leap: false });
  });

  it('agrees with a day-by-day reading of toLunar, and the day index with both', () => {
    const firsts = ['2023-03-21', '2023-04-19', '2024-02-09', '2024-01-11', '2025-08-22', '2026-10-10'];
    const list = firsts.map(anniversary);
    events.splice(0, events.length, ...list);
    eventsChanged();
    const anchors = firsts.map((f) => ({ first: f, l: toLunar(parseDateKey(f)) }));
    for (let d = new Date(2023, 0, 1); d.getFullYear() < 2031; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      const key = dateKey(d);
      const l = toLunar(d);
      const lastOfMonth = toLunar(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)).d === 1;
      const expected = anchors
        .filter(({ first, l: a }) => key === first || (key > first && !l.leap && l.m === a.m && l.y > a.y && (l.d === a.d || (a.d === 30 && l.d === 29 && lastOfMonth))))
        .map(({ first }) => `l${first}`);
      expect(occurrencesOn(d).map((o) => o.event.id), key).toEqual(expected);
    }
  }, 60_000);
});
