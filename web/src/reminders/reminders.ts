import { settings } from '../frame/settings';
import { insideHost } from '../host/bridge';
import { hostPermissionGranted } from '../host/notification';
import { showToast } from '../interaction/toasts';
import { dateKey, formatTime, startOfDay } from '../model/dates';
import { label } from '../model/i18n';
import { textOf, wellFormed } from '../model/html';
import { events, occurrencesOn, subscribe, type CalendarEvent, type StoreChange } from '../model/store';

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

  // Instants, not wall-clock minutes: on the day the clocks spring forward a start inside the
  // skipped hour is still reached, and on the day they fall back a repeated hour fires nothing twice.
  const day = startOfDay(clock);
  const dayKey = dateKey(day);
  const due: CalendarEvent[] = [];
  for (const o of occurrencesOn(day)) {
    const ev = o.event;
    // An event over several days reminds once, before it starts.
    if (o.date !== dayKey || ev.allDay || !(ev.remind >= 0) || typeof ev.start !== 'string') continue;
    const key = ev.id + dayKey;
    if (firedReminders.has(key)) continue;
    const [h, m] = ev.start.split(':').map(Number);
    const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, m).getTime();
    // Only the occurrence of today counts, so a window reaching back before midnight starts at 00:00;
    // it stays open through the start minute.
    const opens = Math.max(start - ev.remind * 60_000, day.getTime());
    if (nowMs >= opens && nowMs < start + 60_000) {
      firedReminders.add(key);
      due.push(ev);
    }
  }
  // Several due at one tick fire in list order.
  if (due.length > 1) {
    const order = new Map(due.map((e) => [e, events.indexOf(e)]));
    due.sort((a, b) => order.get(a)! - order.get(b)!);
  }
  for (const ev of due) fireReminder(ev);
}

/** The in-window toast with Snooze, and the system notification alongside it. */
export function fireReminder(ev: CalendarEvent): void {
  const time = formatTime(ev.start);
  showToast(
    `${label('reminder')}: ${textOf(ev.title)} (${time})`,
    label('snooze'),
    () => {
      snoozeQueue.push({ id: ev.id, at: Date.now() + SNOOZE_MS });
    },
    TOAST_MS,
  );
  void notifySystem(textOf(ev.title), time + (ev.loc ? ` · ${textOf(ev.loc)}` : ''));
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
    // Stored titles may end inside a surrogate pair (cut by an older version); send whole characters.
    if (allowed) new Notification(wellFormed(title), { body: wellFormed(body) });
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
