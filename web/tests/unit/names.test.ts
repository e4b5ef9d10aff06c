import { afterEach, describe, expect, it } from 'vitest';
import { defaultSettings, settings } from '../../src/frame/settings';
import { applyLanguage } from '../../src/model/i18n';
import { colorName, dayName, eventName, lunarFull } from '../../src/views/names';
import { dayTarget, shiftMonthKeepDay } from '../../src/interaction/keyboard';
import { dateKey } from '../../src/model/dates';
import { makeEvent } from '../fixtures';

afterEach(() => {
  Object.assign(settings, defaultSettings);
  applyLanguage('en');
});

describe('spoken names', () => {
  it.each([
    ['en', new Date(2025, 8, 2), 'Lunar date 11 of month 7, year Ất Tỵ'],
    ['vi', new Date(2025, 8, 2), 'Âm lịch ngày 11 tháng 7 năm Ất Tỵ'],
    ['en', new Date(2025, 6, 25), 'Lunar date 1 of month 6 (leap), year Ất Tỵ'],
    ['vi', new Date(2025, 6, 25), 'Âm lịch ngày 1 tháng 6 nhuận năm Ất Tỵ'],
    ['en', new Date(2025, 0, 29), 'Lunar date 1 of month 1, year Ất Tỵ'],
    ['en', new Date(2025, 0, 28), 'Lunar date 29 of month 12, year Giáp Thìn'],
  ])('%s: the lunar date of %s in full', (lang, d, want) => {
    applyLanguage(lang);
    expect(lunarFull(d)).toBe(want);
  });

  it('names a day with its lunar date and holiday only when they are shown', () => {
    const d = new Date(2025, 8, 2);
    expect(dayName(d)).toBe('Tuesday, September 2, 2025, Lunar date 11 of month 7, year Ất Tỵ, National Day');
    settings.lunar = false;
    settings.holidays = false;
    expect(dayName(d)).toBe('Tuesday, September 2, 2025');
  });

  it('names an event by title, time and place, escaped, in 12-hour time when chosen', () => {
    settings.timeFmt = '12';
    expect(eventName(makeEvent('e1', { title: 'A <b>', start: '09:00', end: '10:30', loc: 'Room "4"' }))).toBe(
      'A &lt;b&gt;, 9:00 AM – 10:30 AM, at Room &quot;4&quot;',
    );
    applyLanguage('vi');
    expect(eventName(makeEvent('e2', { title: 'Tết', allDay: true, start: '', end: '', loc: '' }))).toBe('Tết, Cả ngày');
  });

  it.each([
    ['en', { allDay: true, start: '', end: '' }, 'Trip, Dec 21 – Dec 23'],
    ['vi', { allDay: true, start: '', end: '' }, 'Trip, 21 thg 12 – 23 thg 12'],
    ['en', { start: '22:00', end: '02:00' }, 'Trip, Dec 21, 10:00 PM – Dec 22, 2:00 AM'],
  ] as const)('%s: names an occurrence over several days by its first and last day: %s', (lang, times, want) => {
    applyLanguage(lang);
    settings.timeFmt = '12';
    const e = makeEvent('t', { title: 'Trip', date: '2026-12-21', ...times });
    const last = times.allDay ? '2026-12-23' : '2026-12-22';
    expect(eventName(e, { date: '2026-12-21', endDate: last })).toBe(want);
    expect(eventName(e, { date: '2026-12-21', endDate: '2026-12-21' })).toBe(`Trip, ${times.allDay ? (lang === 'vi' ? 'Cả ngày' : 'All day') : '10:00 PM – 2:00 AM'}`);
  });

  it('names palette colours in words in both languages and keeps any other code', () => {
    expect(['#1a73e8', '#D93025', '#9c3d8f', '#123456'].map(colorName)).toEqual(['Blue', 'Red', 'Plum', '#123456']);
    applyLanguage('vi');
    expect(colorName('#188038')).toBe('Xanh lá');
  });
});

describe('grid keys', () => {
  it.each([
    ['ArrowLeft', '2025-03-14', '2025-03-13'],
    ['ArrowDown', '2025-03-28', '2025-04-04'],
    ['Home', '2025-03-14', '2025-03-10'],
    ['End', '2025-03-14', '2025-03-16'],
    ['PageDown', '2025-01-31', '2025-02-28'],
    ['PageUp', '2024-03-31', '2024-02-29'],
  ])('%s from %s lands on %s (weeks from Monday)', (key, from, want) => {
    const [y, m, d] = from.split('-').map(Number);
    expect(dateKey(dayTarget(key, new Date(y, m - 1, d))!)).toBe(want);
  });

  it('keeps the day of month, or the month end, a month on', () => {
    expect(dateKey(shiftMonthKeepDay(new Date(2025, 11, 31), 2))).toBe('2026-02-28');
    expect(dayTarget('a', new Date(2025, 0, 1))).toBeUndefined();
  });
});
