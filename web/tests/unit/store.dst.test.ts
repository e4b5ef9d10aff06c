// @vitest-environment happy-dom
// Repeat rules and moves count calendar days, so a daylight-saving change cannot shift them.
process.env.TZ = 'Europe/Berlin';
import { describe, expect, it, vi } from 'vitest';

vi.mock('../../src/interaction/toasts', () => ({ showToast: vi.fn() }));

describe('in a zone with daylight saving', async () => {
  const { parseDateKey } = await import('../../src/model/dates');
  const { events, eventsChanged, eventsOn, moveEvent, occursOn } = await import('../../src/model/store');
  const { randomEvents, referenceScan } = await import('./storeFixtures');

  const record = (date: string, repeat: string) => ({
    id: `${repeat}-${date}`,
    title: '',
    loc: '',
    desc: '',
    date,
    allDay: false,
    start: '09:00',
    end: '',
    color: '#1a73e8',
    repeat,
    remind: -1,
  });

  it('really changes its clocks', () => {
    expect(new Date(2024, 2, 31, 12).getTimezoneOffset()).not.toBe(new Date(2024, 2, 30, 12).getTimezoneOffset());
    expect(new Date(2024, 9, 27, 12).getTimezoneOffset()).not.toBe(new Date(2024, 9, 26, 12).getTimezoneOffset());
  });

  it.each([
    ['weekly', '2024-03-20', '2024-04-03', true],
    ['weekly', '2024-03-20', '2024-04-10', true],
    ['weekly', '2024-03-20', '2024-04-02', false],
    ['weekly', '2024-03-20', '2024-04-04', false],
    ['weekly', '2024-03-20', '2024-10-30', true],
    ['weekly', '2024-03-20', '2024-10-29', false],
    ['weekly', '2024-10-23', '2024-10-30', true],
    ['weekly', '2024-10-23', '2025-04-02', true],
    ['daily', '2024-03-30', '2024-03-31', true],
    ['monthly', '2024-01-31', '2024-03-31', true],
    ['yearly', '2023-10-29', '2024-10-29', true],
  ])('%s from %s on %s: %s', (repeat, date, day, expected) => {
    const e = record(date, repeat);
    expect(occursOn(e, parseDateKey(day))).toBe(expected);
    events.splice(0, events.length, e);
    eventsChanged();
    expect(eventsOn(parseDateKey(day))).toEqual(expected ? [e] : []);
  });

  it('moves by calendar days across a clock change', async () => {
    events.splice(0, events.length, record('2024-03-29', 'none'));
    eventsChanged();
    await moveEvent('none-2024-03-29', '2024-03-30', '2024-04-02');
    expect(events[0].date).toBe('2024-04-01');
    await moveEvent('none-2024-03-29', '2024-10-28', '2024-10-25');
    expect(events[0].date).toBe('2024-03-29');
  });

  it('gives the same days and order as a full scan over a year', () => {
    events.splice(0, events.length, ...randomEvents(200, 11));
    eventsChanged();
    const days = Array.from({ length: 130 }, (_, i) => new Date(2024, 0, 1 + 3 * i));
    const listing = (query: (day: Date) => { id: string }[]) => days.map((d) => query(d).map((e) => e.id).join(' ')).join('\n');
    expect(listing(eventsOn)).toBe(listing((d) => referenceScan(events, d)));
  }, 30_000);
});
