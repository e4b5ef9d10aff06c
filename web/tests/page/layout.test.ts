// The layout walk in Chromium: views x languages x window sizes with navigation, the contrast of
// both themes, and of every preset seed. The same page script runs in the real window
// (tests/app/layout.test.ts).
import { afterAll, describe, expect, it } from 'vitest';
import { themeSeeds } from '../../src/appearance/palette';
import { checkOptions, langs, layoutCheckSource, layoutEvents, layoutSettings, sizes, themes } from '../layout/fixture';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

// The fixture's day at 10:00, so Today lands on it.
const NOW = new Date(2025, 3, 29, 10, 0);

async function open(lang: string, theme: 'light' | 'dark', seed?: string) {
  return openApp({
    now: NOW,
    viewport: { ...sizes[0] },
    colorScheme: theme,
    storage: { 'cal.settings': JSON.stringify(layoutSettings(lang, theme, seed)), 'cal.events': JSON.stringify(layoutEvents) },
  });
}

const check = async (app: Awaited<ReturnType<typeof open>>, options: ReturnType<typeof checkOptions>) =>
  (await app.page.evaluate(`(${layoutCheckSource})(${JSON.stringify(options)})`)) as string[];

/** Contrast is a matter of colours: checked at the smallest and the default width. */
const colourWidths = [860, 1200];

describe('layout at every size', () => {
  it.each(langs)(
    'holds in %s at 860 to 1920 px, in both themes',
    async (lang) => {
      const failures: string[] = [];
      let app = await open(lang, 'light');
      for (const size of sizes) {
        await app.page.setViewportSize(size);
        const context = `${size.width}x${size.height} ${lang} light`;
        failures.push(...(await check(app, checkOptions({ context, lang, contrast: colourWidths.includes(size.width), dialogs: size.width === 860 }))));
      }
      await app.close();
      app = await open(lang, 'dark');
      for (const width of colourWidths) {
        const size = sizes.find((s) => s.width === width)!;
        await app.page.setViewportSize(size);
        const context = `${size.width}x${size.height} ${lang} dark`;
        failures.push(...(await check(app, checkOptions({ context, lang, navigate: false, dialogs: width === 860 }))));
      }
      await app.close();
      expect(failures.join('\n')).toBe('');
    },
    240_000,
  );

  // The default seed is walked above; the others in the month and day views and both dialogs.
  it.each(themeSeeds.slice(1).flatMap((seed) => themes.map((theme) => [seed, theme] as const)))(
    'keeps every text readable with seed %s, %s theme',
    async (seed, theme) => {
      const app = await open('en', theme, seed);
      await app.page.setViewportSize(sizes[2]);
      const failures = await check(app, checkOptions({ context: `1200x800 en ${theme} ${seed}`, lang: 'en', views: ['month', 'day'], navigate: false, dialogs: true }));
      await app.close();
      expect(failures.join('\n')).toBe('');
    },
    60_000,
  );
});

describe('side panel', () => {
  const closed = (app: Awaited<ReturnType<typeof open>>) => app.page.$eval('#body', (b) => b.classList.contains('collapsed'));

  it('closes below 1000 px and opens again when the window widens, until the user toggles it', async () => {
    const app = await open('en', 'light');
    const { page } = app;
    expect(await closed(app)).toBe(true);
    await page.setViewportSize({ width: 1000, height: 700 });
    await expect.poll(() => closed(app)).toBe(false);
    await page.setViewportSize({ width: 999, height: 700 });
    await expect.poll(() => closed(app)).toBe(true);
    // The user opens it in a narrow window: it stays open, and stays closed once closed again.
    await page.click('[data-action=menu]');
    expect(await closed(app)).toBe(false);
    await page.setViewportSize({ width: 900, height: 700 });
    await page.setViewportSize({ width: 1400, height: 700 });
    await page.click('[data-action=menu]');
    await page.setViewportSize({ width: 1500, height: 700 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
    expect(await closed(app)).toBe(true);
    await app.close();
  });

  it('leaves room for the focus ring and shadow of the Create button', async () => {
    const app = await open('en', 'light');
    const { page } = app;
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.focus('.fab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const [fab, side, ring] = await page.evaluate(() => {
      const f = document.querySelector('.fab')!;
      const cs = getComputedStyle(f);
      return [f.getBoundingClientRect().toJSON(), document.querySelector('.side')!.getBoundingClientRect().toJSON(), parseFloat(cs.outlineWidth) + parseFloat(cs.outlineOffset)];
    });
    expect(ring).toBe(4);
    expect(fab.left - ring).toBeGreaterThanOrEqual(side.left);
    expect(fab.top - ring).toBeGreaterThanOrEqual(side.top);
    await app.close();
  });
});
