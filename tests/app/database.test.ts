// The event database in the real window: a change confirmed to the user is on disk, whatever
// happens to the program right after.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles } from './harness';
import { click, record, seedEvents, storedEvents, waitToast } from './ui';
import { sleep } from './x11.mjs';

describe.skipIf(driverMissing)('the event database', () => {
  const fresh = freshProfiles();

  it('keeps every saved event when the whole program is killed 0, 50, 100 or 200 ms after "Event saved"', async () => {
    const profile = fresh();
    const delays = [0, 50, 100, 200, 0, 50, 100, 200];
    const saved: string[] = [];
    let app = await AppSession.start(profile);
    for (const [round, delay] of delays.entries()) {
      const title = `Kept ${round + 1} (${delay} ms)`;
      await click(app, '[data-action="new"]');
      await app.waitFor(`document.getElementById('evDlg').open`);
      await app.driver.switchTo().activeElement().sendKeys(title);
      await click(app, '#evForm button[type=submit]');
      await waitToast(app, 'Event saved');
      await sleep(delay);
      app.killHard();
      await app.dispose();
      saved.push(title);

      app = await AppSession.start(profile);
      expect((await storedEvents(app)).map((e) => e.title)).toEqual(saved);
    }
    await app.quit();
  }, 600000);

  it('sets a damaged database file aside, says so, and starts a new one', async () => {
    const profile = fresh();
    mkdirSync(profile.dataDir, { recursive: true });
    const garbage = 'not a database '.repeat(500);
    writeFileSync(join(profile.dataDir, 'events.sqlite'), garbage);
    const app = await AppSession.start(profile);
    await waitToast(app, 'The event database was damaged. It was set aside as events.corrupt-1.sqlite and a new one started.', 10000);
    expect(readFileSync(join(profile.dataDir, 'events.corrupt-1.sqlite'), 'utf8')).toBe(garbage);
    expect(existsSync(join(profile.dataDir, 'events.sqlite'))).toBe(true);
    expect(await storedEvents(app)).toEqual([]);
    await app.quit();
  });

  it('shows the window and the other events when a stored record has a number for its time', async () => {
    const app = await AppSession.start(fresh());
    const today = await app.exec<string>(`const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');`);
    await seedEvents(app, [{ ...record({ id: 'bad', title: 'Odd time', date: today }), start: 9 }, record({ id: 'ok', title: 'Fine', date: today })]);
    expect(await app.exec(`return document.visibilityState`)).toBe('visible');
    expect(await app.exec<string[]>(`return [...document.querySelectorAll('#view [data-id]')].map((e) => e.dataset.id)`)).toContain('ok');
    expect((await storedEvents(app)).map((e) => e.id)).toEqual(['bad', 'ok']);
    await app.quit();
  });
});
