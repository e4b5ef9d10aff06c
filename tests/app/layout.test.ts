// The layout walk in the real window (WebKitGTK: its own fonts, widths and rendering), with the
// same page script as the page tests: views x languages x window sizes with navigation, and the
// contrast of both themes at 860 and 1200 px. Screenshots of 860 and 1200 px in both languages and
// both themes are kept under build/test-results/app-shots.
import { describe, expect, it } from 'vitest';
import { checkOptions, langs, layoutCheckSource, layoutEvents, layoutSettings, sizes } from '../../web/tests/layout/fixture';
import { AppSession, driverMissing, freshProfiles } from './harness';
import { seedEvents } from './ui';

async function showWith(app: AppSession, lang: string, theme: string): Promise<void> {
  await app.exec(`localStorage.setItem('cal.settings', JSON.stringify(arguments[0]));`, layoutSettings(lang, theme));
  await seedEvents(app, layoutEvents);
}

async function resize(app: AppSession, width: number, height: number): Promise<void> {
  await app.invoke('window.setSize', { label: 'main', width, height });
  await app.waitFor(`innerWidth === ${width} && innerHeight === ${height}`, 5000, `the window to be ${width}x${height}`);
}

const check = (app: AppSession, options: ReturnType<typeof checkOptions>) =>
  app.execAsync<string[]>(`return await (${layoutCheckSource})(args[0]);`, options);

const shotWidths = [860, 1200];

/** Pictures of the month, week and day views for a person to look at. */
async function shots(app: AppSession, name: string): Promise<void> {
  for (const view of ['month', 'week', 'day'] as const) {
    await app.exec(`document.querySelector('#views [data-v="${view}"]').click();`);
    await app.exec(`const s = document.querySelector('.tg-scroll'); if (s) s.scrollTop = 6 * 52;`);
    await new Promise((r) => setTimeout(r, 300));
    await app.screenshot(`layout-${name}-${view}`);
  }
}

describe.skipIf(driverMissing)('layout in the real window', () => {
  const fresh = freshProfiles();

  it('holds in both languages and themes at 860 to 1920 px', { timeout: 600_000 }, async () => {
    const app = await AppSession.start(fresh());
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const failures: string[] = [];
    for (const lang of langs) {
      await showWith(app, lang, 'light');
      for (const size of sizes) {
        await resize(app, size.width, size.height);
        const context = `WebKitGTK ${size.width}x${size.height} ${lang} light`;
        const atShotWidth = shotWidths.includes(size.width);
        failures.push(...(await check(app, checkOptions({ context, lang, contrast: atShotWidth, dialogs: size.width === 860 }))));
        if (atShotWidth) await shots(app, `${size.width}-${lang}`);
      }
      // Geometry does not depend on the theme; the dark colours are checked at two widths.
      await showWith(app, lang, 'dark');
      for (const width of shotWidths) {
        const size = sizes.find((s) => s.width === width)!;
        await resize(app, size.width, size.height);
        const context = `WebKitGTK ${size.width}x${size.height} ${lang} dark`;
        failures.push(...(await check(app, checkOptions({ context, lang, navigate: false, dialogs: width === 860 }))));
        await shots(app, `${width}-${lang}-dark`);
      }
    }
    await app.quit();
    expect(failures.join('\n')).toBe('');
  });
});
