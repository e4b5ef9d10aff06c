// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { periodTitle } from '../../src/frame/frame';
import { settings } from '../../src/frame/settings';
import { state } from '../../src/frame/state';
import { applyLanguage } from '../../src/model/i18n';
import { earthlyBranches, heavenlyStems, holidayOf, yearName } from '../../src/model/holidays';
import { toLunar } from '../../src/model/lunar';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d);

afterEach(() => {
  settings.holidays = true;
  settings.lunar = true;
  settings.view = 'month';
  applyLanguage('en');
});

describe('holidayOf', () => {
  it('marks the holidays of 2024, solar and lunar', () => {
    const found: Record<string, string> = {};
    for (let t = day(2024, 1, 1); t.getFullYear() === 2024; t = day(2024, t.getMonth() + 1, t.getDate() + 1)) {
      const h = holidayOf(t);
      if (h !== undefined) found[`${t.getMonth() + 1}-${t.getDate()}`] = h;
    }
    expect(found).toEqual({
      '1-1': 'newYear',
      '2-10': 'tet',
      '2-11': 'tet',
      '2-12': 'tet',
      '2-24': 'lantern',
      '4-18': 'hung',
      '4-30': 'liberation',
      '5-1': 'labour',
      '6-10': 'doanngo',
      '9-2': 'national',
      '9-17': 'midautumn',
    });
  });

  it('gives a leap month no lunar holiday: 2028 keeps Đoan Ngọ on the ordinary fifth month', () => {
    expect(toLunar(day(2028, 6, 27))).toMatchObject({ d: 5, m: 5, leap: true });
    expect(holidayOf(day(2028, 5, 28))).toBe('doanngo');
    expect(holidayOf(day(2028, 6, 27))).toBeUndefined();
  });

  it('lets a solar holiday win over a lunar one on the same day', () => {
    // 30 April 1947 was also 10/3, the Hung Kings' day.
    expect(toLunar(day(1947, 4, 30))).toMatchObject({ d: 10, m: 3, leap: false });
    expect(holidayOf(day(1947, 4, 30))).toBe('liberation');
  });

  it('marks nothing, lunar days included, when holidays are off', () => {
    settings.holidays = false;
    for (const [y, m, d] of [[2024, 1, 1], [2024, 2, 10], [2024, 9, 17], [2024, 9, 2]]) {
      expect(holidayOf(day(y, m, d))).toBeUndefined();
    }
  });
});

describe('yearName', () => {
  it.each([
    [2023, 'Quý Mão'],
    [2024, 'Giáp Thìn'],
    [2025, 'Ất Tỵ'],
    [1985, 'Ất Sửu'],
    [2000, 'Canh Thìn'],
    [1984, 'Giáp Tý'],
  ])('%i is %s', (y, name) => {
    expect(yearName(y)).toBe(name);
  });

  it('runs the sixty-year cycle through every stem and branch', () => {
    const names = new Set(Array.from({ length: 60 }, (_, i) => yearName(1984 + i)));
    expect(names.size).toBe(60);
    expect(yearName(2044)).toBe(yearName(1984));
    expect(heavenlyStems).toHaveLength(10);
    expect(earthlyBranches).toHaveLength(12);
  });

  it('names the lunar year a day belongs to, not its Gregorian year', () => {
    expect(yearName(toLunar(day(2024, 2, 9)).y)).toBe('Quý Mão');
    expect(yearName(toLunar(day(2024, 2, 10)).y)).toBe('Giáp Thìn');
  });
});

describe('day title', () => {
  it('ends with the lunar date and the name of its year', () => {
    applyLanguage('en');
    settings.view = 'day';
    state.anchorDate = day(2025, 1, 29);
    expect(periodTitle()).toBe('Wednesday, January 29, 2025 · Lunar 1/1 Ất Tỵ');
  });

  it('writes a leap month with "+" and is untouched by the holidays setting', () => {
    applyLanguage('vi');
    settings.view = 'day';
    settings.holidays = false;
    state.anchorDate = day(2023, 3, 22);
    expect(periodTitle()).toMatch(/ · Âm lịch 1\/2\+ Quý Mão$/);
  });
});
