import { afterEach, describe, expect, it } from 'vitest';
import { settings } from '../../src/frame/settings';
import type { RepeatRule } from '../../src/model/store';
import { describeRule } from '../../src/views/ruleText';

afterEach(() => {
  settings.weekStart = 1;
});

// Names come from Intl of the engine running the test, as the page gets them.
const wd = (locale: string, day: number, width: 'short' | 'long') =>
  new Intl.DateTimeFormat(locale, { weekday: width }).format(new Date(2024, 0, 7 + day));
const en = (d: number, w: 'short' | 'long' = 'short') => wd('en-US', d, w);
const vi = (d: number, w: 'short' | 'long' = 'short') => wd('vi-VN', d, w);

// 2026-12-14 is a Monday; 2027-01-12 the 2nd Tuesday of its month; 2027-01-29 the last Friday.
const cases: [string, string, RepeatRule | undefined, string, string][] = [
  ['2026-12-14', 'none', undefined, 'Does not repeat', 'Không lặp lại'],
  ['2026-12-14', 'daily', undefined, 'Daily', 'Hằng ngày'],
  ['2026-12-14', 'daily', { interval: 3 }, 'Every 3 days', 'Mỗi 3 ngày'],
  ['2026-12-14', 'weekly', undefined, `Weekly on ${en(1)}`, `Hằng tuần vào ${vi(1)}`],
  [
    '2026-12-14',
    'weekly',
    { interval: 2, days: [1, 3], until: '2027-03-01' },
    `Every 2 weeks on ${en(1)}, ${en(3)} until Mar 1, 2027`,
    `Mỗi 2 tuần vào ${vi(1)}, ${vi(3)} đến 1/3/2027`,
  ],
  ['2026-12-14', 'weekly', { days: [1, 2, 3, 4, 5] }, 'Every weekday', 'Mọi ngày trong tuần (thứ Hai đến thứ Sáu)'],
  [
    '2026-12-14',
    'weekly',
    { interval: 2, days: [1, 2, 3, 4, 5] },
    `Every 2 weeks on ${[1, 2, 3, 4, 5].map((d) => en(d)).join(', ')}`,
    `Mỗi 2 tuần vào ${[1, 2, 3, 4, 5].map((d) => vi(d)).join(', ')}`,
  ],
  ['2026-12-14', 'monthly', undefined, 'Monthly on day 14', 'Hằng tháng vào ngày 14'],
  ['2027-01-12', 'monthly', { nth: 2 }, `Monthly on the 2nd ${en(2, 'long')}`, `Hằng tháng vào ${vi(2, 'long')} tuần thứ 2`],
  ['2027-01-29', 'monthly', { nth: -1, interval: 2 }, `Every 2 months on the last ${en(5, 'long')}`, `Mỗi 2 tháng vào ${vi(5, 'long')} cuối cùng`],
  ['2026-12-14', 'yearly', undefined, 'Yearly on Dec 14', 'Hằng năm vào ngày 14 tháng 12'],
  ['2026-12-14', 'yearly', { lunar: true }, 'Yearly on the lunar date', 'Hằng năm theo âm lịch'],
  ['2026-12-14', 'yearly', { lunar: true, count: 10 }, 'Yearly on the lunar date, 10 times', 'Hằng năm theo âm lịch, 10 lần'],
  ['2026-12-14', 'daily', { count: 1 }, 'Daily, once', 'Hằng ngày, 1 lần'],
];

describe('describeRule', () => {
  it.each(cases)('%s %s %j', (date, repeat, rule, english, vietnamese) => {
    expect(describeRule({ date, repeat, rule }, 'en')).toBe(english);
    expect(describeRule({ date, repeat, rule }, 'vi')).toBe(vietnamese);
  });

  it('lists the chosen days in the order of the user week', () => {
    settings.weekStart = 0;
    expect(describeRule({ date: '2026-12-14', repeat: 'weekly', rule: { days: [0, 1, 6] } }, 'en')).toBe(
      `Weekly on ${en(0)}, ${en(1)}, ${en(6)}`,
    );
    settings.weekStart = 1;
    expect(describeRule({ date: '2026-12-14', repeat: 'weekly', rule: { days: [0, 1, 6] } }, 'en')).toBe(
      `Weekly on ${en(1)}, ${en(6)}, ${en(0)}`,
    );
  });

  it('ignores details it cannot use', () => {
    const odd = { interval: 1.5, nth: 7, until: 'soon', count: 0 } as RepeatRule;
    expect(describeRule({ date: '2026-12-14', repeat: 'monthly', rule: odd }, 'en')).toBe('Monthly on day 14');
    expect(describeRule({ date: '2026-12-14', repeat: 'hourly' }, 'en')).toBe('Does not repeat');
  });
});
