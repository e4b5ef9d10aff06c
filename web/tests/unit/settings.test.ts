// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

async function loadWith(stored: string | null) {
  if (stored !== null) localStorage.setItem('cal.settings', stored);
  return import('../../src/frame/settings');
}

describe('settings storage', () => {
  it.each([
    ['absent', null],
    ['not JSON', '{oops'],
    ['JSON null', 'null'],
    ['an array', '[1,2]'],
    ['a number', '7'],
  ])('%s gives the defaults and leaves storage untouched', async (_name, stored) => {
    const { settings, defaultSettings } = await loadWith(stored);
    expect({ ...settings }).toEqual({ ...defaultSettings });
    expect(localStorage.getItem('cal.settings')).toBe(stored);
  });

  it('lays stored keys over the defaults and keeps unknown keys', async () => {
    const { settings, saveSettings } = await loadWith('{"lang":"vi","weekStart":0,"extra":"x"}');
    expect(settings.lang).toBe('vi');
    expect(settings.weekStart).toBe(0);
    expect(settings.theme).toBe('system');
    expect(settings.extra).toBe('x');
    saveSettings();
    expect(JSON.parse(localStorage.getItem('cal.settings')!)).toMatchObject({ extra: 'x', lang: 'vi', winSize: null });
  });

  it('falls back to the month view for a stored view it cannot show', async () => {
    const { settings } = await loadWith('{"view":"year"}');
    expect(settings.view).toBe('month');
  });

  it.each([['"x"'], ['7'], ['-1'], ['1.5'], ['null']])('falls back to Monday for a stored week start of %s', async (v) => {
    const { settings } = await loadWith(`{"weekStart":${v}}`);
    expect(settings.weekStart).toBe(1);
  });

  it('keeps a stored Sunday week start', async () => {
    const { settings } = await loadWith('{"weekStart":0}');
    expect(settings.weekStart).toBe(0);
  });

  it('keeps a change in memory and reports it when storage refuses the write', async () => {
    const { settings, saveSettings } = await loadWith(null);
    document.body.innerHTML = '<div id="toasts" popover="manual"></div>';
    const spy = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    settings.view = 'week';
    expect(saveSettings()).toBe(false);
    expect(settings.view).toBe('week');
    expect(document.querySelector('.toast')?.textContent).toBe('Could not save: storage is full');
    spy.mockRestore();
  });
});
