import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { inflateSync } from 'node:zlib';
import { closeBrowser, openApp } from './harness';
import { makeEvent } from '../fixtures';

afterAll(closeBrowser);

const now = new Date(2025, 2, 14, 10);

const record = (id: string) => makeEvent(id, { date: '2025-03-14', start: '09:00', end: '10:00' });
const seeded = (...ids: string[]) => ({ 'cal.events': JSON.stringify(ids.map(record)) });
const storedIds = (page: Page) =>
  page.evaluate(() => (JSON.parse(localStorage.getItem('cal.events') ?? '[]') as { id: string }[]).map((e) => e.id).join(''));

/** Puts an action button into `parent` (a dialog or the body), so the test needs no view or editor markup. */
async function actionButton(page: Page, parent: string, action: string, id: string): Promise<string> {
  const sel = `#probe-${action}-${id}`;
  await page.evaluate(
    ([parent, action, id]) =>
      document.querySelector(parent)!.insertAdjacentHTML('beforeend', `<button id="probe-${action}-${id}" data-action="${action}" data-id="${id}">${action}</button>`),
    [parent, action, id],
  );
  return sel;
}

/** The first pixel of an 8-bit RGB or RGBA PNG (a 1 x 1 clip: every row filter leaves it as stored). */
function pixelOf(png: Buffer): number[] {
  const idat: Buffer[] = [];
  let channels = 4;
  for (let at = 8; at < png.length; ) {
    const len = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') channels = data[9] === 6 ? 4 : 3;
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  return [...raw.subarray(1, 1 + channels)];
}

describe('toasts', () => {
  it('show above an open modal dialog, where a click on them reaches them and nothing beneath', async () => {
    const app = await openApp({ now, storage: seeded('a', 'b', 'c') });
    const { page } = app;
    // A toast before the dialog opens, so only raising the stack again can put the next one above it.
    await page.click(await actionButton(page, 'body', 'dup', 'c'));
    await page.click('[data-action=settings]');
    expect(await page.$eval('#setDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    await page.click(await actionButton(page, '#setDlg', 'del', 'b'));
    await page.waitForSelector('.toast:nth-child(2)');
    expect(await storedIds(page)).toMatch(/^ac[0-9a-z]{12}$/);
    expect(await page.textContent('.toast:last-child span')).toBe('Event deleted');

    // Drawn on top: a pixel of the toast's own background shows its colour, not the dialog's.
    const { x, y, inverse } = await page.$eval('.toast:last-child', async (t) => {
      await Promise.all(t.getAnimations().map((a) => a.finished));
      const r = t.getBoundingClientRect();
      const probe = document.createElement('i');
      probe.style.color = 'var(--inverse)';
      document.getElementById('setDlg')!.append(probe);
      return { x: Math.round(r.left + 6), y: Math.round(r.top + r.height / 2), inverse: getComputedStyle(probe).color };
    });
    const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
    const [r, g, b] = pixelOf(png);
    const [er, eg, eb] = inverse.match(/\d+/g)!.map(Number);
    for (const [got, want] of [[r, er], [g, eg], [b, eb]]) expect(Math.abs(got - want)).toBeLessThanOrEqual(3);

    // The dialog makes the page inert, the toast too; its button must still work, and nothing
    // under it (a switch of the settings dialog, or the backdrop) may take the click.
    const settingsBefore = await page.evaluate(() => localStorage.getItem('cal.settings'));
    const button = (await page.locator('.toast:last-child button').boundingBox())!;
    await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
    expect(await storedIds(page)).toMatch(/^abc[0-9a-z]{12}$/);
    expect(await page.$eval('#setDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('cal.settings'))).toBe(settingsBefore);
    await app.close();
  });

  it('stand newest at the bottom, centred above the bottom edge', async () => {
    const app = await openApp({ now, storage: seeded('a', 'b', 'c') });
    const { page } = app;
    await page.click(await actionButton(page, 'body', 'del', 'a'));
    await page.click(await actionButton(page, 'body', 'dup', 'c'));
    const boxes = await page.$$eval('.toast', async (ts) => {
      await Promise.all(ts.flatMap((t) => t.getAnimations().map((a) => a.finished)));
      return ts.map((t) => {
        const r = t.getBoundingClientRect();
        return { text: t.querySelector('span')!.textContent, top: r.top, bottom: r.bottom, centre: r.left + r.width / 2, buttons: t.querySelectorAll('button').length };
      });
    });
    expect(boxes.map((b) => b.text)).toEqual(['Event deleted', 'Event duplicated']);
    expect(boxes.map((b) => b.buttons)).toEqual([1, 0]);
    expect(boxes[0].bottom).toBeLessThanOrEqual(boxes[1].top);
    expect(boxes[1].bottom).toBeCloseTo(800 - 24, 0);
    for (const b of boxes) expect(b.centre).toBeCloseTo(640, 0);
    await app.close();
  });

  it('run an Undo clicked twice only once', async () => {
    const app = await openApp({ now, storage: seeded('a', 'b', 'c', 'd') });
    const { page } = app;
    await page.click(await actionButton(page, 'body', 'del', 'b'));
    expect(await storedIds(page)).toBe('acd');
    await page.click('.toast button', { clickCount: 2 });
    expect(await storedIds(page)).toBe('abcd');
    await app.close();
  });

  it('leave after 4.5 s and are removed 250 ms later', async () => {
    const app = await openApp({ now, storage: seeded('a') });
    const { page } = app;
    await page.clock.pauseAt(new Date(2025, 2, 14, 10, 5));
    await page.click(await actionButton(page, 'body', 'dup', 'a'));
    await page.clock.runFor(4400);
    expect(await page.$eval('.toast', (t) => t.classList.contains('out'))).toBe(false);
    await page.clock.runFor(100);
    expect(await page.$eval('.toast', (t) => t.classList.contains('out'))).toBe(true);
    await page.clock.runFor(250);
    expect(await page.$$eval('.toast', (t) => t.length)).toBe(0);
    // The stack stays open, empty, and lets clicks through.
    expect(await page.$eval('#toasts', (s) => s.matches(':popover-open'))).toBe(true);
    await app.close();
  });

  it.each([
    ['light', '--primary-container'],
    // Dark: the toast's light inverse surface needs the dark accent for AA contrast (--primary gives 1.5:1).
    ['dark', '--on-primary'],
  ] as const)('colour the action %s with %s', async (scheme, role) => {
    const app = await openApp({ now, storage: seeded('a'), colorScheme: scheme });
    const { page } = app;
    await page.click(await actionButton(page, 'body', 'del', 'a'));
    const [actual, expected] = await page.$eval(
      '.toast button',
      (b, role) => {
        const probe = document.createElement('i');
        probe.style.color = `var(${role})`;
        document.body.append(probe);
        return [getComputedStyle(b).color, getComputedStyle(probe).color];
      },
      role,
    );
    expect(actual).toBe(expected);
    await app.close();
  });
});
