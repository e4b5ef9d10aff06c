import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildPalette, contrastRatio, hexToHueSaturation, hsl, themeSeeds } from '../../src/appearance/palette';

describe('hexToHueSaturation', () => {
  it.each([
    ['#6750a4', 256, 0.3443],
    ['#ff0001', 360, 1],
    ['#ff0000', 0, 1],
    ['#00ff00', 120, 1],
    ['#0000ff', 240, 1],
    ['#000000', 0, 0],
    ['#ffffff', 0, 0],
    ['#808080', 0, 0],
    ['#5f6368', 213, 0.0452],
    ['#0b57d0', 217, 0.8995],
    ['#6750A4', 256, 0.3443],
  ])('%s gives hue %i and saturation %f', (seed, h, s) => {
    const got = hexToHueSaturation(seed);
    expect(got.h).toBe(h);
    expect(got.s).toBeCloseTo(s, 4);
  });
});

describe('hsl', () => {
  it.each([
    [256, 0.35, 0.4, 'hsl(256 35% 40%)'],
    [256, 0.35 * 0.3, 0.3, 'hsl(256 11% 30%)'], // 10.5 % rounds up despite binary noise
    [256, 0.07, 0.075, 'hsl(256 7% 7.5%)'],
    [256, 0.07, 0.975, 'hsl(256 7% 97.5%)'],
    [0, 1.7, 0.5, 'hsl(0 100% 50%)'], // saturation clamped to 0..1
    [0, -0.2, 0.5, 'hsl(0 0% 50%)'],
    [10, 0.5, 1.2345, 'hsl(10 50% 123.5%)'], // lightness is not clamped
    [10, 0.5, 0.12345, 'hsl(10 50% 12.3%)'],
  ])('hsl(%i, %f, %f) is %s', (h, s, l, text) => {
    expect(hsl(h, s, l)).toBe(text);
  });
});

describe('buildPalette', () => {
  // The default seed, text for text, light then dark.
  const defaultSeed: [string, string, string][] = [
    ['primary', 'hsl(256 35% 40%)', 'hsl(256 35% 80%)'],
    ['on-primary', '#fff', 'hsl(256 35% 20%)'],
    ['primary-container', 'hsl(256 35% 90%)', 'hsl(256 35% 30%)'],
    ['on-primary-container', 'hsl(256 35% 12%)', 'hsl(256 35% 90%)'],
    ['secondary-container', 'hsl(256 14% 89%)', 'hsl(256 11% 30%)'],
    ['on-secondary-container', 'hsl(256 14% 14%)', 'hsl(256 14% 90%)'],
    ['surface', 'hsl(256 10% 97.5%)', 'hsl(256 7% 7.5%)'],
    ['card', 'hsl(256 7% 99.5%)', 'hsl(256 7% 10.5%)'],
    ['surface-container-high', 'hsl(256 9% 92%)', 'hsl(256 7% 16.5%)'],
    ['on-surface', 'hsl(256 7% 10%)', 'hsl(256 7% 90%)'],
    ['on-surface-variant', 'hsl(256 7% 30%)', 'hsl(256 7% 78%)'],
    ['outline', 'hsl(256 6% 48%)', 'hsl(256 6% 60%)'],
    ['outline-variant', 'hsl(256 8% 84%)', 'hsl(256 7% 30%)'],
    ['error', '#b3261e', '#f2b8b5'],
    ['inverse', 'hsl(256 7% 20%)', 'hsl(256 7% 90%)'],
    ['inverse-on', 'hsl(256 7% 95%)', 'hsl(256 7% 15%)'],
  ];

  it.each([
    ['light', false, 1],
    ['dark', true, 2],
  ] as const)('gives the default seed %s palette text for text, roles in order', (_, dark, col) => {
    const palette = buildPalette('#6750a4', dark);
    expect(Object.entries(palette)).toEqual(defaultSeed.map((row) => [row[0], row[col]]));
  });

  it.each([
    ['#5f6368', 'grey raised to 0.35', 'hsl(213 35% 40%)', 'hsl(213 7% 10%)'],
    ['#0b57d0', 'vivid lowered to 0.85', 'hsl(217 85% 40%)', 'hsl(217 14% 10%)'],
    ['#ff0001', 'hue 360', 'hsl(360 85% 40%)', 'hsl(360 14% 10%)'],
    ['#000000', 'black', 'hsl(0 35% 40%)', 'hsl(0 7% 10%)'],
    ['#ffffff', 'white', 'hsl(0 35% 40%)', 'hsl(0 7% 10%)'],
    ['#777777', 'grey', 'hsl(0 35% 40%)', 'hsl(0 7% 10%)'],
  ])('clamps %s (%s)', (seed, _, primary, onSurface) => {
    const light = buildPalette(seed, false);
    expect(light.primary).toBe(primary);
    expect(light['on-surface']).toBe(onSurface);
  });

  it('never takes the neutral saturation above 0.14', () => {
    // accent 0.7 and above all give neutral 0.14; surface (x 1.4 in light) shows 20 %
    for (const seed of ['#0b57d0', '#ff0000', '#b3261e']) {
      expect(hexToHueSaturation(seed).s).toBeGreaterThanOrEqual(0.7);
      expect(buildPalette(seed, true).card).toMatch(/ 14% /);
      expect(buildPalette(seed, false).surface).toMatch(/ 20% /);
    }
  });

  // Text pairs of the roles: each text role over the backgrounds it is drawn on.
  const textPairs = [
    ['on-primary', 'primary'],
    ['primary', 'card'],
    ['primary', 'surface'],
    ['primary', 'surface-container-high'],
    ['on-primary-container', 'primary-container'],
    ['on-secondary-container', 'secondary-container'],
    ['on-surface', 'surface'],
    ['on-surface-variant', 'card'],
    ['on-surface-variant', 'surface-container-high'],
    ['error', 'card'],
    ['error', 'surface-container-high'],
    ['inverse-on', 'inverse'],
  ] as const;

  it.each(themeSeeds.flatMap((seed) => [[seed, 'light'], [seed, 'dark']]))('gives %s (%s) text pairs of at least 4.5:1', (seed, scheme) => {
    const p = buildPalette(seed, scheme === 'dark');
    const low = textPairs.map(([f, b]) => [f, b, contrastRatio(p[f], p[b])] as const).filter((r) => r[2] < 4.5);
    expect(low).toEqual([]);
  });

  it.each([
    ['#6750a4', 'hsl(256 35% 40%)'],
    ['#b3261e', 'hsl(3 71% 40%)'],
    ['#006a6a', 'hsl(180 85% 25%)'],
    ['#2e7d32', 'hsl(123 46% 32.5%)'],
  ])('keeps light primary of %s at 40 %% lightness unless its hue needs it darker', (seed, primary) => {
    const p = buildPalette(seed, false);
    expect(p.primary).toBe(primary);
    // one step lighter would fail (or it is the 40 % start)
    const lighter = p.primary.replace(/([\d.]+)%\)$/, (_, l) => `${Number(l) + 0.5}%)`);
    if (!primary.endsWith(' 40%)')) expect(contrastRatio(lighter, p['surface-container-high'])).toBeLessThan(4.5);
  });

  it.each(['', '6750a4', '#6750a', '#6750a4ff', '#ggg000', 'red', undefined, 42])(
    'falls back to the default seed for %j',
    (seed) => {
      expect(buildPalette(seed as string, false)).toEqual(buildPalette(themeSeeds[0], false));
      expect(buildPalette(seed as string, true)).toEqual(buildPalette(themeSeeds[0], true));
    },
  );
});

describe('applyTheme and the system scheme', () => {
  // A stand-in root element and a controllable colour-scheme query, installed before the module loads.
  async function load(systemDark: boolean) {
    const listeners: (() => void)[] = [];
    const query = {
      matches: systemDark,
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
    };
    const props = new Map<string, string>();
    const root = { dataset: {} as Record<string, string>, style: { setProperty: (k: string, v: string) => props.set(k, v) } };
    vi.resetModules();
    vi.stubGlobal('matchMedia', () => query);
    vi.stubGlobal('document', { documentElement: root });
    const mod = await import('../../src/appearance/palette');
    const flip = (dark: boolean) => {
      query.matches = dark;
      listeners.forEach((fn) => fn());
    };
    return { mod, props, root, flip, listeners };
  }
  afterEach(() => vi.unstubAllGlobals());

  it('installs every role, data-theme and color-scheme', async () => {
    const { mod, props, root } = await load(true);
    expect(mod.themeChoice).toEqual({ theme: 'system', seed: '#6750a4' });
    mod.applyTheme({ theme: 'system', seed: '#6750a4' });
    expect([...props.keys()]).toEqual([...Object.keys(buildPalette('#6750a4', true)).map((r) => `--${r}`), 'color-scheme']);
    expect(props.get('--surface')).toBe('hsl(256 7% 7.5%)');
    expect(props.get('color-scheme')).toBe('dark');
    expect(root.dataset.theme).toBe('dark');
  });

  it('follows the system only while the last theme applied is "system"', async () => {
    const { mod, props, root, flip, listeners } = await load(false);
    mod.watchSystemScheme();
    mod.watchSystemScheme();
    expect(listeners).toHaveLength(1);
    const choice = { theme: 'system', seed: '#0b57d0' };
    mod.applyTheme(choice);
    expect(root.dataset.theme).toBe('light');
    flip(true);
    expect(root.dataset.theme).toBe('dark');
    expect(props.get('--primary')).toBe('hsl(217 85% 80%)');

    choice.theme = 'dark'; // a copy was kept, not the caller's record
    flip(false);
    expect(root.dataset.theme).toBe('light');

    mod.applyTheme({ theme: 'light', seed: '#0b57d0' });
    flip(true);
    expect(root.dataset.theme).toBe('light');
    expect(mod.themeChoice).toEqual({ theme: 'light', seed: '#0b57d0' });
  });

  it.each(['', 'auto', undefined])('counts theme %j as light', async (theme) => {
    const { mod, root } = await load(true);
    mod.applyTheme({ theme: theme as string, seed: '#6750a4' });
    expect(root.dataset.theme).toBe('light');
  });
});
