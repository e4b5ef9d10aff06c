// @vitest-environment happy-dom
// Reminders compare instants: across both clock changes of America/New_York each fires once,
// one due inside the skipped hour included; an event over several days fires once, before it starts.
process.env.TZ = 'America/New_York';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/interaction/toasts', () => ({ showToast: vi.fn() }));

const { showToast } = await import('../../src/interaction/toasts');
const { settings } = await import('../../src/frame/settings');
const { events, eventsChanged } = await import('../../src/model/store');
const { checkReminders, firedReminders } = await import('../../src/reminders/reminders');
const { makeEvent } = await import('../fixtures');

const toast = vi.mocked(showToast);

/** Ticks every 20 seconds between two instants; gives the instants (ISO, UTC) at which reminders fired, with their text. */
function run(fromUtc: string, toUtc: string): string[] {
  const fired: string[] = [];
  for (let t = Date.parse(fromUtc); t <= Date.parse(toUtc); t += 20_000) {
    vi.setSystemTime(t);
    const before = toast.mock.calls.length;
    checkReminders();
    for (const c of toast.mock.calls.slice(before)) fired.push(`${new Date(t).toISOString().slice(0, 19)}Z ${c[0]}`);
  }
  return fired;
}

function seed(...list: ReturnType<typeof makeEvent>[]) {
  events.splice(0, events.length, ...list);
  eventsChanged();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('Notification', { permission: 'denied', requestPermission: async () => 'denied' });
  settings.notify = false;
  settings.timeFmt = '24';
  firedReminders.clear();
  toast.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('reminders across clock changes', () => {
  it('runs in New York time', () => {
    expect(new Date(Date.UTC(2027, 2, 14, 6, 59)).getHours()).toBe(1);
    expect(new Date(Date.UTC(2027, 2, 14, 7, 0)).getHours()).toBe(3);
  });

  it('on the spring-forward day, each fires once at its real lead time, one inside the skipped hour too', () => {
    seed(
      // 02:30 does not exist that day: the start is read as 03:30 EDT (07:30 UTC).
      makeEvent('gap', { title: 'Gap', date: '2027-03-14', start: '02:30', end: '', remind: 15 }),
      // 03:10 EDT (07:10 UTC); its window opens 30 real minutes earlier, at 01:40 EST.
      makeEvent('after', { title: 'After', date: '2027-03-14', start: '03:10', end: '', remind: 30 }),
      makeEvent('before', { title: 'Before', date: '2027-03-14', start: '01:50', end: '', remind: 5 }),
    );
    expect(run('2027-03-14T05:00:00Z', '2027-03-14T09:00:00Z')).toEqual([
      '2027-03-14T06:40:00Z Reminder: After (03:10)',
      '2027-03-14T06:45:00Z Reminder: Before (01:50)',
      '2027-03-14T07:15:00Z Reminder: Gap (02:30)',
    ]);
  });

  it('on the fall-back day, an event in the repeated hour fires once', () => {
    seed(
      makeEvent('twice', { title: 'Twice', date: '2027-11-07', start: '01:30', end: '', remind: 15, repeat: 'daily' }),
      makeEvent('later', { title: 'Later', date: '2027-11-07', start: '02:10', end: '', remind: 60 }),
    );
    // 01:15 EDT is 05:15 UTC; 02:10 EST is 07:10 UTC, its window opens an hour before (01:10 EST).
    expect(run('2027-11-07T04:00:00Z', '2027-11-07T08:00:00Z')).toEqual([
      '2027-11-07T05:15:00Z Reminder: Twice (01:30)',
      '2027-11-07T06:10:00Z Reminder: Later (02:10)',
    ]);
  });

  it('an event over several days fires once, before its start; each occurrence of a series fires', () => {
    seed(
      makeEvent('night', { title: 'Night', date: '2027-03-13', start: '22:00', end: '02:00', endDate: '2027-03-14', remind: 15 }),
      makeEvent('class', { title: 'Class', date: '2027-03-15', start: '08:00', end: '09:00', remind: 5, repeat: 'weekly', rule: { days: [1, 3] } }),
    );
    expect(run('2027-03-13T12:00:00Z', '2027-03-18T12:00:00Z')).toEqual([
      '2027-03-14T02:45:00Z Reminder: Night (22:00)',
      '2027-03-15T11:55:00Z Reminder: Class (08:00)',
      '2027-03-17T11:55:00Z Reminder: Class (08:00)',
    ]);
  }, 30_000);
});
