// The layout walk in Chromium: views x languages x themes x window sizes, and the contrast of
// every preset seed. The same page script runs in the real window (tests/app/layout.test.ts).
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

describe('layout at every size', () => {
  it.each(langs.flatMap((lang) => themes.map((theme) => [lang, theme] as const)))(
    'holds in %s, %s theme, at 860 to 1920 px',
    async (lang, theme) => {
      const app = await open(lang, theme);
      const failures: string[] = [];
      for (const size of sizes) {
        await app.page.setViewportSize(size);
        const options = checkOptions({ context: `${size.width}x${size.height} ${lang} ${theme}`, lang, dialogs: size.width === 860 });
        failures.push(...(await app.page.evaluate(`(${layoutCheckSource})(${JSON.stringify(options)})`)) as string[]);
      }
      await app.close();
      expect(failures).toEqual([]);
    },
    120_000,
  );

  it.each(themeSeeds.flatMap((seed) => themes.map((theme) => [seed, theme] as const)))(
    'keeps every text readable with seed %s, %s theme',
    async (seed, theme) => {
      const app = await open('en', theme, seed);
      await app.page.setViewportSize(sizes[2]);
      const options = checkOptions({ context: `1200x800 en ${theme} ${seed}`, lang: 'en', dialogs: true });
      const failures = (await app.page.evaluate(`(${layoutCheckSource})(${JSON.stringify(options)})`)) as string[];
      await app.close();
      expect(failures).toEqual([]);
    },
    60_000,
  );
});
