// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A fake host, in place before the bridge module reads it.
const host = vi.hoisted(() => {
  const state = {
    calls: [] as string[],
    granted: undefined as unknown,
    fail: false,
  };
  (window as any).__veloriaHost = {
    invoke(cmd: string) {
      state.calls.push(cmd);
      if (state.fail) return Promise.reject(new Error('no notification service'));
      return Promise.resolve(cmd === 'notification.isPermissionGranted' ? state.granted : null);
    },
    listen: () => Promise.resolve(1),
  };
  return state;
});

vi.mock('../../src/interaction/toasts', () => ({ showToast: vi.fn() }));
// Store operations re-render; the frame itself is not what is tested here.
vi.mock('../../src/frame/frame', async (original) => ({ ...(await original<object>()), render: vi.fn() }));

import { settings } from '../../src/frame/settings';
import { showToast } from '../../src/interaction/toasts';
import {
  addEvent,
  appendEvents,
  deleteEvent,
  duplicateEvent,
  events,
  moveEvent,
  subscribe,
  updateEvent,
  type CalendarEvent,
} from '../../src/model/store';
import { checkReminders, firedReminders, notifySystem, rearm, snoozeQueue, startReminders } from '../../src/reminders/reminders';

subscribe(rearm);

const toast = vi.mocked(showToast);

// The page's Notification interface, observable: permission reads, requests, shown notifications.
const page = {
  permission: 'default' as NotificationPermission,
  requestAnswer: 'denied' as string,
  reads: 0,
  requests: 0,
  shown: [] as { title: string; body?: string }[],
  throwOnShow: false,
};
class FakeNotification {
  static get permission() {
    page.reads++;
    return page.permission;
  }
  static requestPermission() {
    page.requests++;
    return Promise.resolve(page.requestAnswer);
  }
  constructor(title: string, options?: { body?: string }) {
    if (page.throwOnShow) throw new Error('refused');
    page.shown.push({ title, body: options?.body });
  }
}

function ev(fields: Partial<CalendarEvent>): CalendarEvent {
  return {
    id: 'e1',
    title: 'Standup',
    loc: '',
    desc: '',
    date: '2025-03-12',
    allDay: false,
    start: '09:00',
    end: '09:30',
    color: '#1a73e8',
    repeat: 'none',
    remind: 15,
    ...fields,
  };
}

function seed(...list: CalendarEvent[]) {
  events.splice(0, events.length, ...list);
}

/** A tick at this local time on 12 March 2025 (or another day). */
function tickAt(h: number, m: number, s = 0, day = 12) {
  vi.setSystemTime(new Date(2025, 2, day, h, m, s));
  checkReminders();
}

/** Titles of the reminder toasts shown so far. */
function reminded(): string[] {
  return toast.mock.calls.filter((c) => c[1] === 'Snooze 5 min').map((c) => c[0]);
}

/** Lets notifySystem's awaited steps run out. */
async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('Notification', FakeNotification);
  document.body.innerHTML = '<div id="toasts"></div><dialog id="evDlg"></dialog>';
  localStorage.clear();
  seed();
  firedReminders.clear();
  snoozeQueue.length = 0;
  toast.mockClear();
  Object.assign(settings, { notify: true, timeFmt: '24' });
  Object.assign(page, { permission: 'granted', requestAnswer: 'denied', reads: 0, requests: 0, shown: [], throwOnShow: false });
  Object.assign(host, { calls: [], granted: undefined, fail: false });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the reminder window', () => {
  it.each([
    ['08:44:59, before the window', [8, 44, 59], false],
    ['08:45, the window opens', [8, 45, 0], true],
    ['08:50, a program started inside the window', [8, 50, 0], true],
    ['09:00:59, the start minute', [9, 0, 59], true],
    ['09:01, a program started after the start', [9, 1, 0], false],
  ])('a 09:00 event 15 minutes before, first tick at %s', (_name, [h, m, s], fires) => {
    seed(ev({}));
    tickAt(h, m, s);
    expect(reminded()).toEqual(fires ? ['Reminder: Standup (09:00)'] : []);
  });

  it('fires once a day, however many ticks see the window', () => {
    seed(ev({}));
    for (let s = 0; s < 16 * 60; s += 20) tickAt(8, 45, s);
    expect(reminded()).toHaveLength(1);
    expect([...firedReminders]).toEqual(['e12025-03-12']);
  });

  it('a reminder at the start time fires only during the start minute', () => {
    seed(ev({ remind: 0 }));
    tickAt(8, 59, 59);
    expect(reminded()).toEqual([]);
    tickAt(9, 0, 0);
    expect(reminded()).toHaveLength(1);

    firedReminders.clear();
    tickAt(9, 1, 0);
    expect(reminded()).toHaveLength(1);
  });

  it('an all-day event never fires a reminder, whatever its reminder choice', () => {
    seed(ev({ allDay: true, start: '', end: '', remind: 60 }), ev({ id: 'e2', allDay: true, remind: 0, start: '00:00' }));
    for (let minute = 0; minute < 24 * 60; minute += 5) tickAt(Math.floor(minute / 60), minute % 60);
    expect(reminded()).toEqual([]);
  });

  it('an event without a reminder never fires', () => {
    seed(ev({ remind: -1 }));
    tickAt(9, 0);
    expect(reminded()).toEqual([]);
  });

  it('a daily event fires on every day, each day under its own key', () => {
    seed(ev({ date: '2025-03-01', repeat: 'daily', remind: 5 }));
    tickAt(8, 55, 0, 12);
    tickAt(8, 57, 0, 12);
    tickAt(8, 56, 0, 13);
    expect(reminded()).toHaveLength(2);
    expect([...firedReminders]).toEqual(['e12025-03-12', 'e12025-03-13']);
  });

  it('a 00:10 event 30 minutes before fires from midnight of its day, never the evening before', () => {
    seed(ev({ date: '2025-03-11', repeat: 'daily', start: '00:10', end: '', remind: 30 }));
    tickAt(23, 40, 0, 11);
    tickAt(23, 59, 40, 11);
    expect(reminded()).toEqual([]);
    tickAt(0, 0, 0, 12);
    expect(reminded()).toEqual(['Reminder: Standup (00:10)']);
    expect([...firedReminders]).toEqual(['e12025-03-12']);
  });

  it('two reminders due at the same tick fire in list order', () => {
    seed(
      ev({ id: 'late', title: 'Review', start: '09:30', remind: 60 }),
      ev({ id: 'early', title: 'Standup', start: '09:00', remind: 15 }),
    );
    tickAt(8, 50);
    expect(reminded()).toEqual(['Reminder: Review (09:30)', 'Reminder: Standup (09:00)']);
  });

  it('checks at start-up and then every 20 seconds', () => {
    seed(ev({}));
    vi.setSystemTime(new Date(2025, 2, 12, 8, 44, 45));
    startReminders();
    expect(reminded()).toEqual([]);
    vi.advanceTimersByTime(20_000);
    expect(reminded()).toHaveLength(1);
  });
});

describe('the reminder itself', () => {
  it.each([
    ['12-hour time and a location', '12', 'Room 4', 'Reminder: Standup (9:30 AM)', '9:30 AM · Room 4'],
    ['24-hour time, no location', '24', '', 'Reminder: Standup (09:30)', '09:30'],
  ])('%s', async (_name, timeFmt, loc, message, body) => {
    settings.timeFmt = timeFmt;
    seed(ev({ start: '09:30', loc }));
    tickAt(9, 20);
    expect(toast).toHaveBeenCalledWith(message, 'Snooze 5 min', expect.any(Function), 12_000);
    await settle();
    expect(page.shown).toEqual([{ title: 'Standup', body }]);
  });
});

describe('snooze', () => {
  function snoozeLast() {
    const calls = toast.mock.calls.filter((c) => c[1] === 'Snooze 5 min');
    calls[calls.length - 1][2]!();
  }

  it('comes back at the first tick 5 minutes after Snooze, with Snooze again', () => {
    seed(ev({}));
    tickAt(8, 45);
    vi.setSystemTime(new Date(2025, 2, 12, 8, 45, 30));
    snoozeLast();
    expect(snoozeQueue).toEqual([{ id: 'e1', at: new Date(2025, 2, 12, 8, 50, 30).getTime() }]);
    tickAt(8, 50, 20);
    expect(reminded()).toHaveLength(1);
    tickAt(8, 50, 40);
    expect(reminded()).toHaveLength(2);
    expect(snoozeQueue).toEqual([]);
    snoozeLast();
    expect(snoozeQueue).toHaveLength(1);
  });

  it('fires whatever the event has become, without touching the fired set', () => {
    seed(ev({}));
    tickAt(8, 45);
    snoozeLast();
    firedReminders.clear();
    events[0].allDay = true;
    events[0].remind = -1;
    tickAt(9, 30);
    expect(reminded()).toHaveLength(2);
    expect(firedReminders.size).toBe(0);
  });

  it('fires the latest snooze first', () => {
    seed(ev({ id: 'a', title: 'A' }), ev({ id: 'b', title: 'B' }));
    snoozeQueue.push({ id: 'a', at: 1 }, { id: 'b', at: 2 });
    tickAt(7, 0);
    expect(reminded()).toEqual(['Reminder: B (09:00)', 'Reminder: A (09:00)']);
  });

  it('keeps entries that are not due yet', () => {
    seed(ev({}));
    const later = new Date(2025, 2, 12, 7, 5).getTime();
    snoozeQueue.push({ id: 'e1', at: later });
    tickAt(7, 4, 59);
    expect(reminded()).toEqual([]);
    expect(snoozeQueue).toEqual([{ id: 'e1', at: later }]);
  });

  it('drops a snoozed reminder whose event was deleted meanwhile', async () => {
    seed(ev({}), ev({ id: 'other', remind: -1 }));
    tickAt(8, 45);
    snoozeLast();
    await deleteEvent('e1');
    tickAt(8, 51);
    expect(reminded()).toHaveLength(1);
    expect(snoozeQueue).toEqual([]);
  });
});

describe('the fired set and event changes', () => {
  const fields = () => {
    const { id: _id, ...rest } = ev({ id: 'x', title: 'New' });
    return rest;
  };
  it.each([
    ['saving an edit of it', true, () => updateEvent('e1', { desc: 'agenda' })],
    ['moving it', true, () => moveEvent('e1', '2025-03-12', '2025-03-12', 9 * 60)],
    ['saving a new event', false, () => addEvent(fields())],
    ['saving an edit of another event', false, () => updateEvent('other', { desc: 'agenda' })],
    ['duplicating another event', false, () => duplicateEvent('other')],
    ['moving another event', false, () => moveEvent('other', '2025-03-20', '2025-03-21')],
    ['importing', false, () => appendEvents([ev({ id: 'imported', date: '2025-04-01' })])],
  ])('%s lets a reminder whose window is still open fire again: %s', async (_name, again, change) => {
    seed(ev({}), ev({ id: 'other', date: '2025-03-20', remind: -1 }));
    tickAt(8, 45);
    await change();
    tickAt(8, 46);
    expect(reminded().filter((m) => m.startsWith('Reminder: Standup'))).toHaveLength(again ? 2 : 1);
  });

  it('deleting an event and undoing the deletion does not fire it again', async () => {
    seed(ev({}), ev({ id: 'other', remind: -1 }));
    tickAt(8, 45);
    const deleted = await deleteEvent('e1');
    await deleted!.undo!();
    expect(events.map((e) => e.id)).toEqual(['e1', 'other']);
    tickAt(8, 46);
    expect(reminded()).toHaveLength(1);
  });
});

describe('system notifications', () => {
  it('with notifications switched off, only the toast shows and no permission is asked', async () => {
    settings.notify = false;
    page.permission = 'default';
    seed(ev({}));
    tickAt(8, 45);
    await settle();
    expect(reminded()).toHaveLength(1);
    expect(page).toMatchObject({ reads: 0, requests: 0, shown: [] });
    expect(host.calls).toEqual([]);
  });

  it.each([
    // page permission, host's answer, request answer -> host asked, requested, shown
    ['granted', undefined, 'denied', false, false, true],
    ['denied', undefined, 'denied', false, true, false],
    ['denied', true, 'granted', false, true, true],
    ['default', true, 'denied', true, false, true],
    ['default', false, 'granted', true, true, true],
    ['default', false, 'prompt', true, true, false],
    ['default', null, 'denied', true, true, false],
  ] as const)(
    'page %s, host %s, request %s',
    async (permission, granted, requestAnswer, hostAsked, requested, shown) => {
      Object.assign(page, { permission, requestAnswer });
      host.granted = granted;
      await notifySystem('Veloria Calendar', 'Notifications are on');
      expect(host.calls.includes('notification.isPermissionGranted')).toBe(hostAsked);
      expect(page.requests).toBe(requested ? 1 : 0);
      expect(page.shown).toEqual(shown ? [{ title: 'Veloria Calendar', body: 'Notifications are on' }] : []);
    },
  );

  it.each([
    ['the host query fails', () => Object.assign(host, { fail: true })],
    ['showing fails', () => Object.assign(page, { permission: 'granted', throwOnShow: true })],
  ])('swallows every failure: %s', async (_name, arrange) => {
    page.permission = 'default';
    arrange();
    await expect(notifySystem('t', 'b')).resolves.toBeUndefined();
    expect(page.shown).toEqual([]);
  });

  it('asks again on every call that is not allowed', async () => {
    page.permission = 'denied';
    await notifySystem('a', 'b');
    await notifySystem('a', 'b');
    expect(page.requests).toBe(2);
  });
});
