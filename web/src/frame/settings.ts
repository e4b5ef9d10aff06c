import { showToast } from '../interaction/toasts';
import { label } from '../model/i18n';

export type ViewName = 'month' | 'week' | 'day' | 'agenda';

export interface Settings {
  lang: string;
  theme: string;
  seed: string;
  windowMode: string;
  winSize: { w: number; h: number } | null;
  weekStart: number;
  holidays: boolean;
  anim: boolean;
  lunar: boolean;
  weekNums: boolean;
  timeFmt: string;
  notify: boolean;
  view: ViewName;
  [other: string]: unknown;
}

export const defaultSettings: Readonly<Settings> = Object.freeze({
  lang: 'auto',
  theme: 'system',
  seed: '#6750a4',
  windowMode: 'remember',
  winSize: null,
  weekStart: 1,
  holidays: true,
  anim: true,
  lunar: true,
  weekNums: false,
  timeFmt: '24',
  notify: true,
  view: 'month',
});

const SETTINGS_KEY = 'cal.settings';

export function isViewName(v: unknown): v is ViewName {
  return v === 'month' || v === 'week' || v === 'day' || v === 'agenda';
}

/** Never throws: an absent key, bad JSON or JSON null all give the fallback. */
export function loadStored<T>(key: string, fallback: T): T {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return fallback;
    const value = JSON.parse(text);
    return value === null ? fallback : value;
  } catch {
    return fallback;
  }
}

/**
 * The one place that writes local storage. A refused write (storage full) keeps the
 * change in memory and tells the user, instead of pretending it was saved.
 */
export function storageWrite(key: string, text: string): boolean {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch (err) {
    console.warn('storage', err);
    showToast(label((err as { name?: unknown } | null)?.name === 'QuotaExceededError' ? 'saveFailed.full' : 'saveFailed.other'));
    return false;
  }
}

/** The defaults with every stored key laid over them; a stored value that is not a record is ignored. */
export function readSettings(): Settings {
  const stored = loadStored<unknown>(SETTINGS_KEY, {});
  const merged: Settings = { ...defaultSettings };
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    // A stored value of another type than its default's (an object where a text belongs) would
    // break every later use of it; it is left out, and the stored text stays until the next write.
    for (const [key, value] of Object.entries(stored)) {
      const fallback = (defaultSettings as Settings)[key];
      const fits = fallback === undefined || typeof value === typeof fallback || (key === 'winSize' && (value === null || typeof value === 'object'));
      if (fits) merged[key] = value;
    }
  }
  // No renderer exists for an unknown view; fall back rather than show an empty card.
  if (!isViewName(merged.view)) merged.view = 'month';
  // Every grid and week title counts from this day; anything but a weekday number breaks them all.
  if (!Number.isInteger(merged.weekStart) || merged.weekStart < 0 || merged.weekStart > 6) merged.weekStart = defaultSettings.weekStart;
  return merged;
}

/** The live settings record; mutated in place so every importer sees changes. */
export const settings: Settings = readSettings();

export function saveSettings(): boolean {
  return storageWrite(SETTINGS_KEY, JSON.stringify(settings));
}
