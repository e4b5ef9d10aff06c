import { afterAll, describe, expect, it } from 'vitest';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const stored = (page: import('playwright-core').Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('cal.settings') ?? 'null'));

async function openSettings(page: import('playwright-core').Page) {
  await page.click('[data-action=settings]');
  await page.waitForSelector('#setDlg[open] .dlg-body');
}

describe('settings dialog', () => {
  it('shows five sections, the version and the shortcuts', async () => {
    const app = await openApp();
    await openSettings(app.page);
    const p = app.page;
    expect(await p.$$eval('#setDlg .dlg-body > section > h3', (h) => h.map((e) => e.textContent))).toEqual([
      'Appearance',
      'Window on startup',
      'Calendar',
      'Data',
      'About',
    ]);
    expect(await p.textContent('#setDlg .about small')).toBe('Version 1.0.0');
    expect(await p.textContent('#setDlg .dlg-body > section:last-child > p.muted')).toContain('Ctrl+K search');
    expect(await p.$$eval('#setDlg [data-set]', (s) => s.map((e) => (e as HTMLElement).dataset.set))).toEqual([
      'lunar',
      'weekNums',
      'holidays',
      'notify',
      'anim',
    ]);
    await app.close();
  });

  it('switches the language, rebuilding frame and dialog at the same scroll position', async () => {
    const app = await openApp({ viewport: { width: 1200, height: 600 } });
    const p = app.page;
    await openSettings(p);
    await p.$eval('#setDlg .dlg-body', (b) => (b.scrollTop = 120));
    // A pointer click would first scroll the choice into view; click it where it is.
    await p.$eval('#setDlg [data-k=lang][data-v=vi]', (b) => (b as HTMLElement).click());
    expect(await p.textContent('#setDlg h2')).toBe('Cài đặt');
    expect(await p.textContent('[data-action=today]')).toBe('Hôm nay');
    expect(await p.getAttribute('html', 'lang')).toBe('vi');
    expect(await p.$eval('#setDlg .dlg-body', (b) => b.scrollTop)).toBe(120);
    expect(await p.textContent('#setDlg [data-k=lang][data-v=vi]')).toBe('Tiếng Việt');
    expect((await stored(p)).lang).toBe('vi');
    await app.close();
  });

  it.each([
    ['weekStart', '0', 0],
    ['timeFmt', '12', '12'],
    ['theme', 'dark', 'dark'],
    ['windowMode', 'maximized', 'maximized'],
  ])('stores %s = %j with its type and marks the choice', async (key, v, value) => {
    const app = await openApp();
    const p = app.page;
    await openSettings(p);
    await p.click(`#setDlg [data-k=${key}][data-v="${v}"]`);
    expect((await stored(p))[key]).toStrictEqual(value);
    expect(await p.getAttribute(`#setDlg [data-k=${key}][data-v="${v}"]`, 'class')).toMatch(/\bon\b/);
    await app.close();
  });

  it('stores and redraws again when the current choice is clicked', async () => {
    const app = await openApp();
    const p = app.page;
    await openSettings(p);
    await p.evaluate(() => localStorage.removeItem('cal.settings'));
    const before = await p.$('#view > *');
    await p.click('#setDlg [data-k=theme][data-v=system]');
    expect((await stored(p)).theme).toBe('system');
    expect(await before!.evaluate((e) => e.isConnected)).toBe(false);
    await app.close();
  });

  it('turns a switch without rebuilding the dialog', async () => {
    const app = await openApp();
    const p = app.page;
    await openSettings(p);
    const sw = await p.$('#setDlg [data-set=weekNums]');
    await p.click('#setDlg label:has([data-set=weekNums])');
    expect((await stored(p)).weekNums).toBe(true);
    expect(await sw!.evaluate((e) => e.isConnected && (e as HTMLInputElement).checked)).toBe(true);
    await p.click('#setDlg label:has([data-set=anim])');
    expect(await p.getAttribute('html', 'data-anim')).toBe('off');
    await app.close();
  });

  it('follows the custom colour live and stores it', async () => {
    const app = await openApp();
    const p = app.page;
    await openSettings(p);
    await p.$eval('#seedInput', (el) => {
      (el as HTMLInputElement).value = '#2e7d32';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect((await stored(p)).seed).toBe('#2e7d32');
    expect(await p.evaluate(() => document.documentElement.style.getPropertyValue('--primary'))).toMatch(/^hsl\(123 /);
    await app.close();
  });

  it('closes from its backdrop without any other effect', async () => {
    const app = await openApp();
    const p = app.page;
    await openSettings(p);
    await p.mouse.click(5, 5);
    expect(await p.$('#setDlg[open]')).toBeNull();
    expect(await stored(p)).toBeNull();
    await app.close();
  });
});
