// The shipped program, typed into with the real keyboard: an event saved just before the window
// is closed, or before the whole program is killed, is there at the next start.
import { afterEach, describe, expect, it } from 'vitest';
import { allEnded, AppSession, driverMissing, freshProfiles, Profile, ShippedApp, startWindowManager } from './harness';
import { storedEvents, typeNewEvent } from './ui';
import { output, sleep } from './x11.mjs';

/** What the next start finds, read through a test-host session on the same profile. */
async function nextStart(profile: Profile) {
  const app = await AppSession.start(profile);
  const events = await storedEvents(app);
  const chips = await app.exec<string[]>(`return [...document.querySelectorAll('#view .chip')].map((c) => c.title)`);
  await app.quit();
  return { titles: events.map((e) => e.title), chips };
}

describe.skipIf(driverMissing)('durability of a saved event', () => {
  const fresh = freshProfiles();
  let wm: { stop(): Promise<void> } | undefined;
  afterEach(async () => {
    await wm?.stop();
    wm = undefined;
  });

  it('closing the window right after saving ends the program cleanly and keeps the event', async () => {
    const profile = fresh();
    wm = await startWindowManager();
    const app = ShippedApp.start(profile);
    const window = await app.shownWindow();
    // Closed as soon as the dialog has gone: well inside the web view's half-second commit delay.
    await typeNewEvent(window, 'Closed at once');
    const tree = app.tree();
    await output('xdotool', ['key', 'alt+F4']); // the window manager's close, as the title-bar button
    expect(await app.exited()).toBe(0);
    expect(await allEnded(tree)).toBe(true);

    expect(await nextStart(profile)).toEqual({ titles: ['Closed at once'], chips: ['Closed at once'] });
  });

  it('a SIGKILL of the whole program one second after saving keeps the event', async () => {
    const profile = fresh();
    wm = await startWindowManager();
    const app = ShippedApp.start(profile);
    const window = await app.shownWindow();
    await typeNewEvent(window, 'Killed later');
    await sleep(1000);
    const tree = app.tree();
    app.killHard();
    expect(await app.exited()).toBe('SIGKILL');
    expect(await allEnded(tree)).toBe(true);

    expect(await nextStart(profile)).toEqual({ titles: ['Killed later'], chips: ['Killed later'] });
  });
});
