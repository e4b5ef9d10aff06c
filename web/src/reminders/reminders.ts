import { settings } from '../frame/settings';
import { insideHost } from '../host/bridge';
import { hostPermissionGranted } from '../host/notification';
import { showToast } from '../interaction/toasts';
import { dateKey, formatTime, minutesOf, startOfDay } from '../model/dates';
import { label } from '../model/i18n';
import { events, occursOn, subscribe, type CalendarEvent, type StoreChange } from '../model/store';

export interface SnoozedReminder {
  id: string;
  /** When the reminder is due again, in ms since the epoch. */
  at: number;
}

/** Reminder keys (id + DateKey of the day) already fired in this run. */
export const firedReminders = new Set<string>();

/**
 * A change to an event re-arms that event's own reminders, and no other's: a reminder already
 * shown stays shown when some other event is saved. Deleting and Undo re-arm nothing.
 */
export function rearm(change: StoreChange): void {
  if (change.kind !== 'change' || !firedReminders.size) return;
  const ids = new Set(change.ids);
  for (const key of firedReminders) {
    // A key is the id followed by a ten-character DateKey.
    if (ids.has(key.slice(0, -10))) firedReminders.delete(key);
  }
}

/** Snoozed reminders in the order they were snoozed; in memory only. */
export const snoozeQueue: SnoozedReminder[] = [];

const TICK_MS = 20_000;
const SNOOZE_MS = 300_000;
const TOAST_MS = 12_000;

/** One tick: due snoozes first (latest snooze first), then the reminders whose window is open now. */
export function checkReminders(): void {
  const clock = new Date();
  const nowMs = clock.getTime();

  for (let i = snoozeQueue.length - 1; i >= 0; i--) {
    const entry = snoozeQueue[i];
    if (entry.at > nowMs) continue;
    snoozeQueue.splice(i, 1);
    // A snooze is the user's explicit request: it fires whatever the event has become, unless it is gone.
    const ev = events.find((e) => e.id === entry.id);
    if (ev) fireReminder(ev);
  }

  const day = startOfDay(clock);
  const dayKey = dateKey(day);
  const nowMinutes = clock.getHours() * 60 + clock.getMinutes();
  for (const ev of events) {
    if (ev.allDay || !(ev.remind >= 0) || !occursOn(ev, day)) continue;
    const key = ev.id + dayKey;
    if (firedReminders.has(key)) continue;
    const start = minutesOf(ev.start);
    // Only the occurrence of today counts, so a window reaching back before midnight starts at 00:00.
    if (nowMinutes >= start - ev.remind && nowMinutes <= start) {
      firedReminders.add(key);
      fireReminder(ev);
    }
  }
}

/** The in-window toast with Snooze, and the system notification alongside it. */
export function fireReminder(ev: CalendarEvent): void {
  const time = formatTime(ev.start);
  showToast(
    `${label('reminder')}: ${ev.title} (${time})`,
    label('snooze'),
    () => {
      snoozeQueue.push({ id: ev.id, at: Date.now() + SNOOZE_MS });
    },
    TOAST_MS,
  );
  void notifySystem(ev.title, time + (ev.loc ? ` · ${ev.loc}` : ''));
}

/** The page's Notification decides unless it is undecided; then the host is asked. */
async function notificationsAllowed(): Promise<boolean> {
  const current = Notification.permission;
  if (current !== 'default') return current === 'granted';
  // Outside the host there is nobody to ask; the page API's own request follows.
  if (!insideHost) return false;
  return (await hostPermissionGranted()) === true;
}

/** Posts a system notification when the user and the host allow it; never fails and nobody waits for it. */
export async function notifySystem(title: string, body: string): Promise<void> {
  if (!settings.notify) return;
  try {
    if (typeof Notification === 'undefined') return;
    let allowed = await notificationsAllowed();
    if (!allowed) allowed = (await Notification.requestPermission()) === 'granted';
    if (allowed) new Notification(title, { body });
  } catch {
    /* notifications are a courtesy: the toast has already been shown */
  }
}

let ticker: ReturnType<typeof setInterval> | undefined;

/** Checks at once, then every 20 seconds for the rest of the run. */
export function startReminders(): void {
  subscribe(rearm);
  checkReminders();
  ticker ??= setInterval(checkReminders, TICK_MS);
}
