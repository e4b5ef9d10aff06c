// The shipped program, typed into with the real keyboard: an event saved just before the window
// is closed, or before the whole program is killed, is there at the next start.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AppSession, Profile, ShippedApp, allEnded, driverMissing, ensureSession, killStarted, startWindowManager } from './harness';
import { storedEvents } from './ui';
import { output, sleep } from './x11.mjs';

/** Creates an event with N, its title and Enter, as typed on the keyboard into the focused window. */
async function typeNewEvent(window: number, title: string): Promise<void> {
  await output('xdotool', ['windowactivate', '--sync', String(window)]);
  await sleep(200);
  await output('xdotool', ['key', '--clearmodifiers', 'n']);
  await sleep(400); // the dialog opens and takes the focus
  await output('xdotool', ['type', '--delay', '15', title]);
  await output('xdotool', ['key', 'Return']);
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
  const profiles: Profile[] = [];
  let wm: { stop(): void } | undefined;
  beforeAll(ensureSession);
  afterEach(() => {
    wm?.stop();
    wm = undefined;
    killStarted();
    for (const p of profiles.splice(0)) p.remove();
  });

  it('closing the window right after saving ends the program cleanly and keeps the event', async () => {
    const profile = new Profile();
    profiles.push(profile);
    wm = await startWindowManager();
    const app = ShippedApp.start(profile);
    const window = await app.shownWindow();
    await typeNewEvent(window, 'Closed at once');
    // Well inside the web view's half-second storage commit delay.
    await sleep(150);
    const tree = app.tree();
    await output('xdotool', ['key', 'alt+F4']); // the window manager's close, as the title-bar button
    expect(await app.exited()).toBe(0);
    expect(await allEnded(tree)).toBe(true);

    expect(await nextStart(profile)).toEqual({ titles: ['Closed at once'], chips: ['Closed at once'] });
  });

  it('a SIGKILL of the whole program one second after saving keeps the event', async () => {
    const profile = new Profile();
    profiles.push(profile);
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
