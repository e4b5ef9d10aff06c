// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { periodTitle } from '../../src/frame/frame';
import { settings } from '../../src/frame/settings';
import { state } from '../../src/frame/state';
import { applyLanguage } from '../../src/model/i18n';

afterEach(() => {
  applyLanguage('en');
  settings.view = 'month';
  settings.weekStart = 1;
  settings.lunar = true;
});

function title(view: 'month' | 'week' | 'day' | 'agenda', y: number, m: number, d: number, lang = 'en') {
  applyLanguage(lang);
  settings.view = view;
  state.anchorDate = new Date(y, m - 1, d);
  return periodTitle();
}

describe('period title', () => {
  it.each([
    ['month', 2025, 3, 14, 'en', 'March 2025'],
    ['agenda', 2025, 3, 14, 'en', 'March 2025'],
    ['month', 2024, 1, 5, 'vi', 'Tháng 1 năm 2024'],
    ['week', 2025, 3, 5, 'en', '3 – 9, March 2025'],
    ['week', 2025, 4, 2, 'en', 'Mar 31 – Apr 6, 2025'],
    ['week', 2025, 12, 31, 'en', 'Dec 29 – Jan 4, 2026'],
    ['week', 2025, 3, 5, 'vi', '3 – 9, Tháng 3 năm 2025'],
  ] as const)('%s of %i-%i-%i in %s', (view, y, m, d, lang, expected) => {
    expect(title(view, y, m, d, lang)).toBe(expected);
  });

  it('writes the cross-month week in the engine\'s own Vietnamese forms', () => {
    const f = (o: Intl.DateTimeFormatOptions, d: Date) => new Intl.DateTimeFormat('vi-VN', o).format(d);
    expect(title('week', 2025, 4, 2, 'vi')).toBe(
      `${f({ day: 'numeric', month: 'short' }, new Date(2025, 2, 31))} – ${f({ day: 'numeric', month: 'short', year: 'numeric' }, new Date(2025, 3, 6))}`,
    );
  });

  it('follows the week start', () => {
    settings.weekStart = 0;
    expect(title('week', 2025, 3, 5, 'en')).toBe('2 – 8, March 2025');
  });

  it('names the day, and its lunar date only when lunar dates are on', () => {
    settings.lunar = false;
    expect(title('day', 2025, 1, 29)).toBe('Wednesday, January 29, 2025');
    settings.lunar = true;
    expect(title('day', 2025, 1, 29)).toMatch(/^Wednesday, January 29, 2025 · Lunar /);
  });
});
