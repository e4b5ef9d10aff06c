// The main window as the X server sees it: when it is mapped, at what size, and what it keeps.
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, startWindowManager } from './harness';
import { minimumSize, netWmState, output, sleep, waitUntil, watchRoot, windowInfo } from './x11.mjs';
import { click } from './ui';

type XEvent = { type: string; window: number; parent?: number; x?: number; y?: number; width?: number; height?: number };

/** Geometry of `window` each time the X server mapped it, with the geometry it had just then. */
function mapsOf(events: XEvent[], window: number) {
  const maps: { width?: number; height?: number; x?: number; y?: number }[] = [];
  let geometry: { width?: number; height?: number; x?: number; y?: number } = {};
  for (const e of events) {
    if (e.window !== window) continue;
    if (e.width !== undefined) geometry = { x: e.x, y: e.y, width: e.width, height: e.height };
    if (e.type === 'MapNotify') maps.push({ ...geometry });
  }
  return maps;
}

/** Every size the window had from its first mapping on. */
function sizesWhileMapped(events: XEvent[], window: number): string[] {
  const sizes: string[] = [];
  let mapped = false;
  let size = '';
  for (const e of events) {
    if (e.window !== window) continue;
    if (e.width !== undefined) size = `${e.width}x${e.height}`;
    if (e.type === 'MapNotify') mapped = true;
    if (e.type === 'UnmapNotify') mapped = false;
    if (mapped && sizes[sizes.length - 1] !== size) sizes.push(size);
  }
  return sizes;
}

/** Waits until the watch has seen `window` mapped, then watches a little longer for what follows. */
async function watchPastMap(watch: { events: XEvent[]; stop(): void }, window: () => number | undefined): Promise<void> {
  await waitUntil(() => {
    const w = window();
    return w !== undefined && mapsOf(watch.events, w).length > 0;
  }, 10000, 20);
  await sleep(300);
  watch.stop();
}

async function rootSize(): Promise<{ width: number; height: number }> {
  const root = (await output('xwininfo', ['-root']))!;
  return { width: Number(root.match(/Width: (\d+)/)![1]), height: Number(root.match(/Height: (\d+)/)![1]) };
}

describe.skipIf(driverMissing)('main window', () => {
  const fresh = freshProfiles();

  it('is mapped only once the page shows it: 1200 x 800, centred, titled, minimum 860 x 580', async () => {
    const watch = watchRoot();
    await watch.ready;
    const app = await AppSession.start(fresh());
    const win = await app.xWindow();
    await watchPastMap(watch, () => win);

    // The page had booted and rendered before the window was mapped, and mapped it at its final size.
    const screen = await rootSize();
    expect(mapsOf(watch.events, win)).toEqual([{ x: (screen.width - 1200) / 2, y: (screen.height - 800) / 2, width: 1200, height: 800 }]);
    expect(sizesWhileMapped(watch.events, win)).toEqual(['1200x800']);
    expect((await windowInfo(win))?.mapState).toBe('IsViewable');
    expect((await output('xdotool', ['getwindowname', String(win)]))?.trim()).toBe('Veloria Calendar');
    expect(await minimumSize(win)).toEqual({ width: 860, height: 580 });

    expect(await app.exec('return [innerWidth, innerHeight, document.title]')).toEqual([1200, 800, 'Veloria Calendar']);
    expect(await app.invoke('window.innerSize', { label: 'main' })).toEqual({ width: 1200, height: 800 });
    expect(await app.invoke('window.scaleFactor', { label: 'main' })).toBe(1);
    expect(await app.invoke('window.isMaximized', { label: 'main' })).toBe(false);
    await app.screenshot('window-first-run');
    await app.quit();
  });

  it('a resized window reopens at the stored size and is never seen at the default one', async () => {
    const profile = fresh();
    const first = await AppSession.start(profile);
    // Resized from outside, as a user dragging the border does.
    await output('xdotool', ['windowsize', String(await first.xWindow()), '1000', '700']);
    await first.waitFor(`JSON.parse(localStorage.getItem('cal.settings') || '{}').winSize?.w === 1000`, 5000, 'the new size to be stored');
    expect((await first.storedJson<{ winSize: unknown }>('cal.settings'))?.winSize).toEqual({ w: 1000, h: 700 });
    await first.quit();

    const watch = watchRoot();
    await watch.ready;
    const second = await AppSession.start(profile);
    const win = await second.xWindow();
    await watchPastMap(watch, () => win);
    const [map] = mapsOf(watch.events, win);
    expect({ width: map.width, height: map.height }).toEqual({ width: 1000, height: 700 });
    expect(sizesWhileMapped(watch.events, win)).toEqual(['1000x700']);
    expect(await second.exec('return [innerWidth, innerHeight]')).toEqual([1000, 700]);
    await second.quit();
  });

  // The page is drawn while the window is hidden and has no size; the side panel follows the first real one.
  it.each([
    { name: 'the default 1200 px', winSize: undefined, open: true },
    { name: 'a stored 900 px', winSize: { w: 900, h: 700 }, open: false },
  ])('starts at $name with the side panel where that width puts it, without sliding it there', async ({ winSize, open }) => {
    const profile = fresh();
    if (winSize) {
      const seeding = await AppSession.start(profile);
      await seeding.exec(`localStorage.setItem('cal.settings', JSON.stringify({ winSize: arguments[0] }));`, winSize);
      await seeding.quit();
    }
    const app = await AppSession.start(profile);
    // At once: a slide would still be running (it takes a third of a second).
    const seen = await app.exec<{ width: number; open: boolean; sliding: number }>(`return {
      width: innerWidth,
      open: !document.getElementById('body').classList.contains('collapsed'),
      sliding: document.getAnimations().filter((a) => a.effect?.target?.classList?.contains('side')).length,
    }`);
    expect(seen).toEqual({ width: winSize?.w ?? 1200, open, sliding: 0 });
    await app.quit();
  });

  it('cannot be made smaller than 860 x 580, by the window manager or by the page', async () => {
    const wm = await startWindowManager();
    try {
      const app = await AppSession.start(fresh());
      const win = await app.xWindow();
      await output('xdotool', ['windowsize', String(win), '500', '300']);
      await sleep(500);
      const info = await windowInfo(win);
      expect(info!.width).toBeGreaterThanOrEqual(860);
      expect(info!.height).toBeGreaterThanOrEqual(580);

      await app.invoke('window.setSize', { label: 'main', width: 400, height: 200 });
      await waitUntil(async () => (await windowInfo(win))!.width !== info!.width || (await windowInfo(win))!.height !== info!.height, 1000);
      const after = await windowInfo(win);
      expect(after!.width).toBeGreaterThanOrEqual(860);
      expect(after!.height).toBeGreaterThanOrEqual(580);
      await app.quit();
    } finally {
      await wm.stop();
    }
  });

  it('mode "maximized" opens maximized, never shown at another size', async () => {
    const profile = fresh();
    const first = await AppSession.start(profile);
    await click(first, '[data-action="settings"]');
    // The dialog is drawn again once the accounts are listed: the click finds the button anew then.
    await click(first, '#setDlg [data-k="windowMode"][data-v="maximized"]');
    await first.waitFor(`JSON.parse(localStorage.getItem('cal.settings') || '{}').windowMode === 'maximized'`, 5000);
    const sizeBefore = (await first.storedJson<{ winSize: unknown }>('cal.settings'))?.winSize;
    await first.quit();

    const wm = await startWindowManager();
    try {
      const screen = await rootSize();
      const watch = watchRoot();
      await watch.ready;
      const app = await AppSession.start(profile);
      const client = await app.xWindow();
      await watchPastMap(watch, () => watch.events.find((e) => e.type === 'ReparentNotify' && e.window === client)?.parent);

      // Under a window manager the client lives in a frame; the frame is what gets mapped on the root.
      const frame = watch.events.find((e) => e.type === 'ReparentNotify' && e.window === client)?.parent;
      expect(frame).toBeDefined();
      const maps = mapsOf(watch.events, frame!);
      expect(maps.length).toBe(1);
      expect(maps[0].width).toBe(screen.width);
      expect(sizesWhileMapped(watch.events, frame!)).toEqual([`${maps[0].width}x${maps[0].height}`]);

      expect(await netWmState(client)).toEqual(expect.arrayContaining(['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']));
      expect(await app.invoke('window.isMaximized', { label: 'main' })).toBe(true);
      const info = await windowInfo(client);
      expect(info!.width).toBe(screen.width);
      expect(await app.exec('return innerWidth')).toBe(info!.width);
      expect(await app.exec('return innerHeight')).toBe(info!.height);
      // A maximized window's size is not the one to remember.
      await sleep(500);
      expect((await app.storedJson<{ winSize: unknown }>('cal.settings'))?.winSize).toEqual(sizeBefore);
      await app.screenshot('window-maximized');
      await app.quit();
    } finally {
      await wm.stop();
    }
  });
});
