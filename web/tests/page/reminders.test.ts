import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const at = (h: number, m: number, s = 0) => new Date(2025, 2, 12, h, m, s);

const standup = {
  id: 'standup1',
  title: 'Standup',
  loc: 'Room 4',
  desc: '',
  date: '2025-03-12',
  allDay: false,
  start: '09:00',
  end: '09:15',
  color: '#1a73e8',
  repeat: 'none',
  remind: 5,
};

const storage = { 'cal.events': JSON.stringify([standup]) };

const reminderToasts = (page: Page) =>
  page.$$eval('#toasts .toast:not(.out)', (ts) =>
    ts.filter((t) => t.textContent!.startsWith('Reminder')).map((t) => t.querySelector('span')!.textContent),
  );

/** Advances the paused clock in small steps; the page time at which a reminder toast first shows, or null. */
async function firstReminderWithin(page: Page, ms: number, step = 2_000): Promise<number | null> {
  for (let t = 0; t < ms; t += step) {
    await page.clock.runFor(step);
    if ((await reminderToasts(page)).length) return page.evaluate(() => Date.now());
  }
  return null;
}

describe('reminders in the page', () => {
  it('shows a reminder toast at its time and brings it back 5 minutes after Snooze', async () => {
    const app = await openApp({ storage, now: at(8, 54) });
    const { page } = app;
    // Stop the clock just before the window opens, so every step below is exact.
    await page.clock.pauseAt(at(8, 54, 50));
    expect(await reminderToasts(page)).toEqual([]);

    // Ticks come every 20 s and a toast stays 12 s, so each appearance is caught within one tick.
    const shown = await firstReminderWithin(page, 40_000);
    expect(shown).toBeGreaterThanOrEqual(at(8, 55).getTime());
    expect(shown).toBeLessThanOrEqual(at(8, 55, 22).getTime());
    expect(await reminderToasts(page)).toEqual(['Reminder: Standup (09:00)']);
    const snooze = page.locator('#toasts .toast', { hasText: 'Reminder' }).getByRole('button');
    expect(await snooze.textContent()).toBe('Snooze 5 min');
    await snooze.click();
    const snoozedAt = await page.evaluate(() => Date.now());
    await page.clock.runFor(1_000);
    expect(await reminderToasts(page)).toEqual([]);

    const back = await firstReminderWithin(page, 360_000, 4_000);
    expect(back).toBeGreaterThanOrEqual(snoozedAt + 300_000);
    expect(back).toBeLessThanOrEqual(snoozedAt + 324_000);
    expect(await reminderToasts(page)).toEqual(['Reminder: Standup (09:00)']);
    expect(await page.locator('#toasts .toast', { hasText: 'Reminder' }).getByRole('button').textContent()).toBe(
      'Snooze 5 min',
    );
    await app.close();
  });

  it('posts the system notification through the host when the host allows it', async () => {
    const app = await openApp({
      storage,
      now: at(8, 54),
      host: { answers: { 'notification.isPermissionGranted': true } },
    });
    const { page } = app;
    await page.clock.pauseAt(at(8, 54, 50));
    // Stand-in for the host's injected Notification: undecided until asked, notify goes to the host.
    await page.evaluate(() => {
      const host = (window as any).__veloriaHost;
      class HostNotification {
        static permission = 'default';
        static requestPermission() {
          return host.invoke('notification.requestPermission', {});
        }
        constructor(title: string, options: { body?: string } = {}) {
          void host.invoke('notification.notify', { ...options, title });
        }
      }
      (window as any).Notification = HostNotification;
    });

    await page.clock.runFor(20_000);
    expect(await reminderToasts(page)).toEqual(['Reminder: Standup (09:00)']);
    await expect
      .poll(async () => (await app.hostCalls()).filter((c) => c.cmd.startsWith('notification.')))
      .toEqual([
        { cmd: 'notification.isPermissionGranted', args: {} },
        { cmd: 'notification.notify', args: { body: '09:00 · Room 4', title: 'Standup' } },
      ]);
    await app.close();
  });

  it('asks nothing of the host before the first reminder', async () => {
    const app = await openApp({ storage, now: at(8, 0), host: { answers: { 'notification.isPermissionGranted': true } } });
    await app.page.clock.runFor(60_000);
    expect((await app.hostCalls()).filter((c) => c.cmd.startsWith('notification.'))).toEqual([]);
    await app.close();
  });
});
