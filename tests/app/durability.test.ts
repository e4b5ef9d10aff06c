// The shipped program, typed into with the real keyboard: an event saved just before the window
// is closed, or before the whole program is killed, is there at the next start.
import { afterEach, describe, expect, it } from 'vitest';
import { allEnded, AppSession, driverMissing, freshProfiles, Profile, ShippedApp, startWindowManager } from './harness';
import { storedEvents } from './ui';
import { output, sleep, waitUntil, windowPixels } from './x11.mjs';

/** Share of pixels that differ between two captures of the same window (1 when either is missing). */
function changed(a: { pixels: Uint32Array } | null, b: { pixels: Uint32Array } | null): number {
  if (!a || !b || a.pixels.length !== b.pixels.length) return 1;
  let n = 0;
  for (let i = 0; i < a.pixels.length; i += 7) if (a.pixels[i] !== b.pixels[i]) n++;
  return n / Math.ceil(a.pixels.length / 7);
}

/**
 * Creates an event with N, its title and Enter, typed on the keyboard into the focused window.
 * The modal dialog's backdrop dims the whole window: that is how we see it open, and see it close
 * again once the event has been saved (the dialog closes only after the store has written it).
 */
async function typeNewEvent(window: number, title: string): Promise<void> {
  await output('xdotool', ['windowactivate', '--sync', String(window)]);
  // The first view slides in: take the picture to compare with once the window is still. A busy
  // machine can stall a frame, so still means three captures in a row alike.
  let before = await windowPixels(window);
  let alike = 0;
  await waitUntil(async () => {
    const now = await windowPixels(window);
    alike = changed(before, now) === 0 ? alike + 1 : 0;
    before = now;
    return alike >= 3;
  }, 10000, 100);
  await output('xdotool', ['key', '--clearmodifiers', 'n']);
  if (!(await waitUntil(async () => changed(before, await windowPixels(window)) > 0.5, 10000, 0))) throw new Error('the event dialog did not open');
  await output('xdotool', ['type', '--delay', '15', title]);
  await output('xdotool', ['key', 'Return']);
  if (!(await waitUntil(async () => changed(before, await windowPixels(window)) < 0.2, 10000, 0))) throw new Error('the event dialog did not close');
}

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
