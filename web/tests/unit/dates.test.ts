import { afterEach, describe, expect, it } from 'vitest';
import {
  addDays,
  capitalize,
  dateKey,
  dayDiff,
  formatTime,
  isoWeekNumber,
  minutesOf,
  pad2,
  parseDateKey,
  startOfWeek,
  weekdayNames,
} from '../../src/model/dates';
import { settings } from '../../src/frame/settings';
import { applyLanguage } from '../../src/model/i18n';

const d = (y: number, m: number, day: number) => new Date(y, m - 1, day);

afterEach(() => {
  settings.weekStart = 1;
  settings.timeFmt = '24';
  applyLanguage('en');
});

describe('day arithmetic', () => {
  it('pads to two digits', () => {
    expect([0, 7, 12, 59, 123].map(pad2)).toEqual(['00', '07', '12', '59', '123']);
  });

  it.each([
    ['2024-03-05', d(2024, 3, 5)],
    ['2023-13-01', d(2024, 1, 1)],
    ['2024-02-30', d(2024, 3, 1)],
    ['2024-03-00', d(2024, 2, 29)],
  ])('parseDateKey(%s) carries over', (key, date) => {
    expect(parseDateKey(key)).toEqual(date);
  });

  it('round-trips a key', () => {
    expect(dateKey(parseDateKey('2024-03-05'))).toBe('2024-03-05');
    expect(dateKey(d(2024, 3, 5).getTime() + 3_600_000)).toBe('2024-03-05');
  });

  it.each([
    [d(2024, 1, 31), 1, '2024-02-01'],
    [d(2024, 3, 1), -1, '2024-02-29'],
    [d(2024, 12, 31), 1, '2025-01-01'],
    [d(2024, 1, 1), 366, '2025-01-01'],
  ])('addDays(%s, %i)', (from, n, key) => {
    expect(dateKey(addDays(from, n))).toBe(key);
  });

  it.each([
    [1, '2024-01-08'],
    [0, '2024-01-14'],
  ])('startOfWeek of Sunday 14 Jan 2024 with weekStart %i', (ws, key) => {
    settings.weekStart = ws;
    expect(dateKey(startOfWeek(d(2024, 1, 14)))).toBe(key);
  });

  it.each([
    [d(2021, 1, 4), 1],
    [d(2021, 1, 1), 53],
    [d(2026, 12, 31), 53],
    [d(2027, 1, 1), 53],
    [d(2024, 12, 30), 1],
    [d(2024, 12, 31), 1],
    [d(2025, 1, 3), 1],
  ])('isoWeekNumber(%s) = %i', (date, week) => {
    expect(isoWeekNumber(date)).toBe(week);
  });

  it('counts whole days across any span', () => {
    expect(dayDiff(d(2024, 1, 1), d(2025, 1, 1))).toBe(366);
    expect(dayDiff(d(2025, 1, 1), d(2024, 12, 25))).toBe(-7);
  });
});

describe('times', () => {
  it('reads minutes without range checks', () => {
    expect(minutesOf('09:05')).toBe(545);
    expect(minutesOf('25:99')).toBe(25 * 60 + 99);
  });

  it.each([
    ['', '', ''],
    ['00:00', '00:00', '12:00 AM'],
    ['00:30', '00:30', '12:30 AM'],
    ['09:05', '09:05', '9:05 AM'],
    ['12:00', '12:00', '12:00 PM'],
    ['12:05', '12:05', '12:05 PM'],
    ['23:59', '23:59', '11:59 PM'],
  ])('formatTime(%j)', (t, h24, h12) => {
    settings.timeFmt = '24';
    expect(formatTime(t)).toBe(h24);
    settings.timeFmt = '12';
    expect(formatTime(t)).toBe(h12);
  });
});

describe('formatting', () => {
  it('capitalizes the first letter only', () => {
    expect(capitalize('')).toBe('');
    expect(capitalize('tháng 1 năm 2024')).toBe('Tháng 1 năm 2024');
    expect(capitalize('đêm')).toBe('Đêm');
  });

  it('starts weekday names at the week start', () => {
    settings.weekStart = 1;
    expect(weekdayNames()).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    settings.weekStart = 0;
    expect(weekdayNames(7, 'narrow')).toEqual(['S', 'M', 'T', 'W', 'T', 'F', 'S']);
  });

  it('formats through the engine for the language in force', () => {
    applyLanguage('vi');
    const expected = new Intl.DateTimeFormat('vi-VN', { weekday: 'short' }).format(d(2024, 1, 8));
    settings.weekStart = 1;
    expect(weekdayNames()[0]).toBe(expected);
  });
});
