// The test host's page clock (VELORIA_TEST_NOW): tests that depend on "now" start the page at an
// instant of their own. The shipped program has no such seam.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { allEnded, AppSession, clockEnv, driverMissing, freshProfiles, Profile, ShippedApp, shippedBinary, startWindowManager, testHostBinary } from './harness';
import { keyOf, storedEvents, typeNewEvent } from './ui';
import { output } from './x11.mjs';

/** Where an event id's base-36 time stamp (all but its four random digits) puts its creation. */
const createdAt = (id: string) => parseInt(id.slice(0, -4), 36);

describe.skipIf(driverMissing)('a fixed clock for the test host', () => {
  const fresh = freshProfiles();

  it('the page starts at the given instant, its clock and timers run on, and a reload does not turn it back', async () => {
    const app = await AppSession.start(fresh(), { now: '2031-03-05T10:20:00' });
    const at = new Date(2031, 2, 5, 10, 20).getTime();
    const first = await app.exec<Record<string, unknown>>(`const d = new Date();
      return {
        now: Date.now(), at: d.getTime(), local: [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()],
        text: Date().slice(0, 15), isDate: d instanceof Date && d.constructor === Date,
        given: new Date(2020, 0, 2, 3, 4).toISOString() === new Date('2020-01-02T03:04').toISOString(),
        utc: Date.UTC(2020, 0, 1) === 1577836800000,
        title: document.getElementById('title').textContent,
        today: [...document.querySelectorAll('#view .today')].map((e) => e.dataset.date),
      };`);
    expect(first).toMatchObject({ local: [2031, 2, 5, 10], text: 'Wed Mar 05 2031', isDate: true, given: true, utc: true, title: 'March 2031', today: ['2031-03-05'] });
    expect(first.now).toBeGreaterThanOrEqual(at);
    expect(first.now).toBeLessThan(at + 60_000);

    // A real timer fires, and the clock has moved on by at least its delay.
    const later = await app.execAsync<{ before: number; after: number }>(
      `const before = Date.now(); await new Promise((r) => setTimeout(r, 300)); return { before, after: Date.now() };`,
    );
    expect(later.after - later.before).toBeGreaterThanOrEqual(299);

    await app.reload();
    expect(await app.exec<number>('return Date.now()')).toBeGreaterThanOrEqual(later.after);
    await app.quit();
  });

  it('a value that is not an instant stops the test host before it opens a window', () => {
    const profile = fresh();
    const run = spawnSync(testHostBinary, [], { env: { ...profile.env(), ...clockEnv('next tuesday') }, encoding: 'utf8', timeout: 20000 });
    expect(run.status).toBe(2);
    expect(run.stderr).toContain('VELORIA_TEST_NOW is not an instant: next tuesday');
  });

  it('the shipped program ignores it: an event made with N is on the real day, under an id of the real time', async () => {
    expect(readFileSync(shippedBinary).includes('VELORIA_TEST_NOW')).toBe(false);
    const profile: Profile = fresh();
    profile.extraEnv = clockEnv('2031-03-05T10:20:00');
    const wm = await startWindowManager();
    try {
      const before = Date.now();
      const app = ShippedApp.start(profile);
      await typeNewEvent(await app.shownWindow(), 'Real time');
      const after = Date.now();
      const tree = app.tree();
      await output('xdotool', ['key', 'alt+F4']);
      expect(await app.exited()).toBe(0);
      expect(await allEnded(tree)).toBe(true);

      profile.extraEnv = {};
      const reader = await AppSession.start(profile);
      const [made] = await storedEvents(reader);
      await reader.quit();
      expect(made.title).toBe('Real time');
      expect(createdAt(made.id)).toBeGreaterThanOrEqual(before);
      expect(createdAt(made.id)).toBeLessThanOrEqual(after);
      expect(made.date).toBe(keyOf(new Date(createdAt(made.id))));
    } finally {
      await wm.stop();
    }
  });
});
