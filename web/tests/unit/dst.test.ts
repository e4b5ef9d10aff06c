// Day arithmetic must count calendar days, not 24-hour steps, in a zone with daylight saving.
process.env.TZ = 'Europe/Berlin';
import { describe, expect, it } from 'vitest';

describe('daylight saving', async () => {
  const { addDays, dateKey, dayDiff } = await import('../../src/model/dates');

  it.each([
    [new Date(2024, 2, 30), '2024-03-31', '2024-04-01'],
    [new Date(2024, 9, 26), '2024-10-27', '2024-10-28'],
  ])('steps over a clock change from %s', (from, next, after) => {
    expect(new Date(2024, 2, 31, 12).getTimezoneOffset()).not.toBe(new Date(2024, 2, 30, 12).getTimezoneOffset());
    expect(dateKey(addDays(from, 1))).toBe(next);
    expect(dateKey(addDays(from, 2))).toBe(after);
    expect(dayDiff(from, addDays(from, 2))).toBe(2);
  });
});
