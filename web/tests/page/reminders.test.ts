import { afterAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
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

  // The host's own Notification replacement, run in the page as the host injects it.
  const hostNotificationScript = readFileSync(resolve(__dirname, '../../../host/scripts/notification.js'), 'utf8');

  it.each([
    [
      'the host grants at once: the page permission decides',
      { 'notification.permissionState': 'granted' },
      ['notification.notify'],
    ],
    [
      'undecided: the host is asked and allows',
      { 'notification.isPermissionGranted': true },
      ['notification.isPermissionGranted', 'notification.notify'],
    ],
    [
      'undecided, not allowed: one request, refused',
      { 'notification.isPermissionGranted': false, 'notification.requestPermission': 'denied' },
      ['notification.isPermissionGranted', 'notification.requestPermission'],
    ],
  ])('system notification through the host, %s', async (_name, answers, expected) => {
    const app = await openApp({ storage, now: at(8, 54), host: { answers } });
    const { page } = app;
    await page.clock.pauseAt(at(8, 54, 50));
    await page.evaluate(hostNotificationScript);

    expect(await firstReminderWithin(page, 40_000)).not.toBeNull();
    const noteCalls = async () =>
      (await app.hostCalls()).filter((c) => c.cmd.startsWith('notification.') && c.cmd !== 'notification.permissionState');
    await expect.poll(async () => (await noteCalls()).map((c) => c.cmd)).toEqual(expected);
    await page.clock.runFor(1_000);
    expect((await noteCalls()).map((c) => c.cmd)).toEqual(expected);
    const notify = (await noteCalls()).find((c) => c.cmd === 'notification.notify');
    if (notify) expect(notify.args).toEqual({ title: 'Standup', body: '09:00 · Room 4' });
    await app.close();
  });

  it('asks nothing of the host before the first reminder', async () => {
    const app = await openApp({ storage, now: at(8, 0), host: { answers: { 'notification.isPermissionGranted': true } } });
    await app.page.clock.runFor(60_000);
    expect((await app.hostCalls()).filter((c) => c.cmd.startsWith('notification.'))).toEqual([]);
    await app.close();
  });
});
