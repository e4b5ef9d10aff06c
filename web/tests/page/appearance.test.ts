import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const settings = (s: Record<string, unknown>) => ({ 'cal.settings': JSON.stringify(s) });

/** What applyTheme left on the root element. */
const rootTheme = (page: Page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    return {
      theme: root.dataset.theme,
      props: Array.from(root.style),
      primary: root.style.getPropertyValue('--primary'),
      surface: root.style.getPropertyValue('--surface'),
      scheme: root.style.getPropertyValue('color-scheme'),
    };
  });

const roles = [
  'primary', 'on-primary', 'primary-container', 'on-primary-container', 'secondary-container',
  'on-secondary-container', 'surface', 'card', 'surface-container-high', 'on-surface', 'on-surface-variant',
  'outline', 'outline-variant', 'error', 'inverse', 'inverse-on',
].map((r) => `--${r}`);

const light = { theme: 'light', primary: 'hsl(256 35% 40%)', surface: 'hsl(256 10% 97.5%)', scheme: 'light' };
const dark = { theme: 'dark', primary: 'hsl(256 35% 80%)', surface: 'hsl(256 7% 7.5%)', scheme: 'dark' };

describe('theme', () => {
  it('installs every role in order, then data-theme and color-scheme', async () => {
    const app = await openApp({ colorScheme: 'dark' });
    const got = await rootTheme(app.page);
    expect(got.props).toEqual([...roles, 'color-scheme']);
    expect(got).toMatchObject(dark);
    // the page itself is drawn from the roles
    expect(await app.page.evaluate(() => getComputedStyle(document.body).colorScheme)).toBe('dark');
    await app.close();
  });

  it('follows the system scheme while the theme is "system"', async () => {
    const app = await openApp({ colorScheme: 'light', storage: settings({ theme: 'system' }) });
    const { page } = app;
    expect(await rootTheme(page)).toMatchObject(light);
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(() => rootTheme(page)).toMatchObject(dark);
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(() => rootTheme(page)).toMatchObject(light);
    await app.close();
  });

  it.each([
    ['light', 'dark', light],
    ['dark', 'light', dark],
  ] as const)('keeps theme "%s" whatever the system says', async (theme, system, expected) => {
    const app = await openApp({ colorScheme: system, storage: settings({ theme }) });
    const { page } = app;
    expect(await rootTheme(page)).toMatchObject(expected);
    await page.emulateMedia({ colorScheme: theme });
    await page.emulateMedia({ colorScheme: system });
    // let a (wrong) change listener run before looking again
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    expect(await rootTheme(page)).toMatchObject(expected);
    await app.close();
  });

  it.each(['purple', '#12345g', 42])('draws the default palette for the stored seed %j', async (seed) => {
    const app = await openApp({ colorScheme: 'light', storage: settings({ seed, theme: 'light' }) });
    expect(await rootTheme(app.page)).toMatchObject(light);
    await app.close();
  });

  it('draws a preset seed of its own hue', async () => {
    const app = await openApp({ colorScheme: 'light', storage: settings({ seed: '#0b57d0', theme: 'light' }) });
    expect((await rootTheme(app.page)).primary).toBe('hsl(217 85% 40%)');
    await app.close();
  });
});

describe('motion switch', () => {
  // A sample of framed elements with transitions or animations of their own, and pseudo-elements.
  const durations = (page: Page) =>
    page.evaluate(() => {
      const sample: [string, string | null][] = [
        ['body', null],
        ['.fab', null],
        ['.fab svg', null],
        ['.icon-btn.cog svg', null],
        ['.btn.tonal', null],
        ['#views button', null],
        ['.side', null],
        ['.main', null],
        ['#view', null],
        ['.appbar', '::before'],
        ['.fab', '::after'],
      ];
      const secs = (v: string) => v.split(',').map((p) => parseFloat(p));
      return sample.map(([sel, pseudo]) => {
        const cs = getComputedStyle(document.querySelector(sel)!, pseudo);
        return { el: sel + (pseudo ?? ''), a: secs(cs.animationDuration), t: secs(cs.transitionDuration) };
      });
    });
  const allInstant = (rows: { a: number[]; t: number[] }[]) => rows.every((r) => [...r.a, ...r.t].every((s) => s === 0.001 / 1000));

  it('leaves the normal durations with animations on and no reduced motion', async () => {
    const app = await openApp({ storage: settings({ anim: true }) });
    const rows = await durations(app.page);
    expect(allInstant(rows)).toBe(false);
    expect(rows.find((r) => r.el === '.fab')!.t).toEqual([0.2, 0.2]);
    expect(rows.find((r) => r.el === '#view')!.a).toEqual([0.32]);
    await app.close();
  });

  it('makes every duration 0.001 ms with data-anim "off"', async () => {
    const app = await openApp({ storage: settings({ anim: false }) });
    expect(await app.page.getAttribute('html', 'data-anim')).toBe('off');
    expect(await durations(app.page)).toSatisfy(allInstant);
    await app.close();
  });

  it('makes every duration 0.001 ms while the system asks for reduced motion', async () => {
    const app = await openApp({ storage: settings({ anim: true }) });
    const { page } = app;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await page.getAttribute('html', 'data-anim')).toBe('on');
    expect(await durations(page)).toSatisfy(allInstant);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    expect(await durations(page)).not.toSatisfy(allInstant);
    await app.close();
  });
});

describe('responsive frame', () => {
  it.each([
    [1440, true, '20px', '0px 16px'],
    [1439, false, '20px', '0px 16px'],
    [981, false, '20px', '0px 16px'],
    [980, false, '17px', '0px 8px'],
  ])('at %i px: brand name shown %s, title %s, view buttons padded %s', async (width, brand, title, seg) => {
    const app = await openApp({ viewport: { width, height: 700 } });
    const got = await app.page.evaluate(() => ({
      brand: getComputedStyle(document.querySelector('.brand span')!).display !== 'none',
      title: getComputedStyle(document.getElementById('title')!).fontSize,
      seg: getComputedStyle(document.querySelector('#views button')!).padding,
      // nothing of the bar may be pushed past the window's right edge
      overflow: document.querySelector('.cog')!.getBoundingClientRect().right - innerWidth,
    }));
    expect(got).toMatchObject({ brand, title, seg });
    expect(got.overflow).toBeLessThanOrEqual(0);
    await app.close();
  });
});
