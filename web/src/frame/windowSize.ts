import { insideHost } from '../host/bridge';
import * as win from '../host/window';
import { saveSettings, settings, type Settings } from './settings';

export interface WindowSize {
  w: number;
  h: number;
}

let resizeTimer: ReturnType<typeof setTimeout> | undefined;

/** Applies the stored choice before the window is first shown. */
export async function restoreWindow(getSettings: () => Settings): Promise<void> {
  if (!insideHost) return;
  const snapshot = getSettings();
  try {
    if (snapshot.windowMode === 'maximized') await win.maximizeWindow();
    else if (snapshot.winSize) await win.setWindowSize(snapshot.winSize.w, snapshot.winSize.h);
  } catch (err) {
    console.warn('window init', err);
  }
}

export async function watchWindowSize(getSettings: () => Settings, store: (size: WindowSize) => void): Promise<void> {
  if (!insideHost) return;
  await win.onResized(() => {
    if (resizeTimer !== undefined) clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      resizeTimer = undefined;
      if (getSettings().windowMode === 'remember') void captureWindowSize(store);
    }, 350);
  });
}

export async function captureWindowSize(store: (size: WindowSize) => void): Promise<void> {
  if (!insideHost) return;
  try {
    if (await win.isMaximized()) return;
    if (await win.isMinimized()) return;
    const inner = await win.innerSize();
    const scale = await win.scaleFactor();
    store({ w: Math.round(inner.width / scale), h: Math.round(inner.height / scale) });
  } catch (err) {
    console.warn('captureSize', err);
  }
}

export function storeWindowSize(size: WindowSize): void {
  settings.winSize = { w: size.w, h: size.h };
  saveSettings();
}
