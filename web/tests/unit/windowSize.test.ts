// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

interface FakeWindow {
  maximized: boolean;
  minimized: boolean;
  inner: { width: number; height: number };
  scale: number;
  fail?: string;
}

let win: FakeWindow;
let calls: string[];
let resized: ((p: unknown) => void) | undefined;

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  localStorage.clear();
  win = { maximized: false, minimized: false, inner: { width: 2400, height: 1600 }, scale: 2 };
  calls = [];
  resized = undefined;
  const answers: Record<string, () => unknown> = {
    'window.isMaximized': () => win.maximized,
    'window.isMinimized': () => win.minimized,
    'window.innerSize': () => win.inner,
    'window.scaleFactor': () => win.scale,
  };
  window.__veloriaHost = {
    invoke: async (cmd: string) => {
      calls.push(cmd);
      if (win.fail === cmd) throw new Error(`${cmd} failed`);
      return answers[cmd]?.() ?? null;
    },
    listen: async (_event: string, handler: (p: unknown) => void) => {
      resized = handler;
      return 1;
    },
  };
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.__veloriaHost;
});

const load = async () => {
  const ws = await import('../../src/frame/windowSize');
  const { settings } = await import('../../src/frame/settings');
  return { ...ws, settings };
};

describe('capturing the window size', () => {
  it.each([
    [{ width: 1800, height: 1200 }, 1.5, { w: 1200, h: 800 }],
    [{ width: 1001, height: 1001 }, 1.5, { w: 667, h: 667 }],
    [{ width: 1201, height: 801 }, 2, { w: 601, h: 401 }],
  ])('stores %j physical at scale %d as %j logical', async (inner, scale, logical) => {
    const { captureWindowSize } = await load();
    win.inner = inner;
    win.scale = scale;
    const store = vi.fn();
    await captureWindowSize(store);
    expect(store).toHaveBeenCalledWith(logical);
  });

  it.each(['maximized', 'minimized'] as const)('stores nothing while %s', async (state) => {
    const { captureWindowSize } = await load();
    win[state] = true;
    const store = vi.fn();
    await captureWindowSize(store);
    expect(store).not.toHaveBeenCalled();
    expect(calls).not.toContain('window.innerSize');
  });

  it('warns "captureSize" and keeps the old size when the host fails', async () => {
    const { captureWindowSize, storeWindowSize, settings } = await load();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    settings.winSize = { w: 900, h: 700 };
    win.fail = 'window.scaleFactor';
    await captureWindowSize(storeWindowSize);
    expect(warn.mock.calls[0][0]).toBe('captureSize');
    expect(settings.winSize).toEqual({ w: 900, h: 700 });
  });
});

describe('watching resizes', () => {
  it('stores once, 350 ms after a burst of resizes ends', async () => {
    const { watchWindowSize, storeWindowSize, settings } = await load();
    await watchWindowSize(() => settings, storeWindowSize);
    win.inner = { width: 2000, height: 1400 };
    for (let i = 0; i < 20; i++) {
      resized!({ width: 2000, height: 1400 });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(localStorage.getItem('cal.settings')).toBeNull();
    await vi.advanceTimersByTimeAsync(350);
    expect(JSON.parse(localStorage.getItem('cal.settings')!).winSize).toEqual({ w: 1000, h: 700 });
    expect(calls.filter((c) => c === 'window.innerSize')).toHaveLength(1);
  });

  it('stores nothing in maximized mode', async () => {
    const { watchWindowSize, storeWindowSize, settings } = await load();
    settings.windowMode = 'maximized';
    await watchWindowSize(() => settings, storeWindowSize);
    resized!({});
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).not.toContain('window.innerSize');
  });
});

describe('restoring at start-up', () => {
  it.each([
    [{ windowMode: 'maximized', winSize: { w: 1000, h: 700 } }, ['window.maximize']],
    [{ windowMode: 'remember', winSize: { w: 1000, h: 700 } }, ['window.setSize']],
    [{ windowMode: 'remember', winSize: null }, []],
  ])('%j calls %j', async (stored, expected) => {
    const { restoreWindow, settings } = await load();
    Object.assign(settings, stored);
    await restoreWindow(() => settings);
    expect(calls).toEqual(expected);
  });

  it('warns "window init" and carries on when the host fails', async () => {
    const { restoreWindow, settings } = await load();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    settings.windowMode = 'maximized';
    win.fail = 'window.maximize';
    await expect(restoreWindow(() => settings)).resolves.toBeUndefined();
    expect(warn.mock.calls[0][0]).toBe('window init');
  });

  it('does nothing outside the host', async () => {
    delete window.__veloriaHost;
    const { restoreWindow, captureWindowSize, watchWindowSize, settings } = await load();
    settings.windowMode = 'maximized';
    const store = vi.fn();
    await restoreWindow(() => settings);
    await watchWindowSize(() => settings, store);
    await captureWindowSize(store);
    expect(store).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
  });
});
