import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { makeEvent } from '../fixtures';
import { closeBrowser, openApp, type OpenOptions } from './harness';

afterAll(closeBrowser);

// Friday 14 March 2025, 14:05 local time.
const NOW = new Date(2025, 2, 14, 14, 5);

type Rec = Record<string, unknown>;

function open(records: Rec[], opts: OpenOptions & { settings?: Rec } = {}) {
  const storage = { 'cal.settings': JSON.stringify({ lang: 'en', ...opts.settings }), 'cal.events': JSON.stringify(records) };
  return openApp({ now: NOW, storage, ...opts });
}

const popOpen = (page: Page) => page.$eval('#evPop', (p) => p.matches(':popover-open'));
const popText = (page: Page) =>
  page.$eval('#evPop', (p) => [...p.querySelectorAll('h3, p')].map((x) => `${x.className || x.tagName}: ${x.textContent}`));

describe('the details popover', () => {
  it('shows what the event is, as text only, and the lunar date of the occurrence', async () => {
    const desc = 'Slides: <a href="https://example.com">link</a>\nsecond line';
    const app = await open([
      makeEvent('w', { title: 'Class <b>1</b>', loc: 'Room 4', desc, date: '2025-03-03', start: '09:00', end: '10:30', repeat: 'weekly' }),
    ]);
    const { page } = app;
    await page.click('.chip[data-id=w][data-date="2025-03-17"]');
    await page.waitForSelector('#evPop:popover-open');
    expect(await popText(page)).toEqual([
      'H3: Class <b>1</b>',
      'pop-when: Mon, Mar 17, 2025 · 09:00–10:30',
      'pop-rule: Weekly on Mon',
      // 17 March 2025 is the 18th day of the second lunar month of the year of the snake.
      'pop-lunar: Lunar 18/2 Ất Tỵ',
      'pop-loc: Room 4',
      `pop-desc: ${desc}`,
    ]);
    expect(await page.$$('#evPop a, #evPop b, #evPop img')).toHaveLength(0);
    expect(await page.$$eval('#evPop [data-action]', (b) => b.map((x) => [(x as HTMLElement).dataset.action, x.textContent]))).toEqual([
      ['closePop', ''],
      ['del', 'Delete'],
      ['dup', 'Duplicate'],
      ['open', 'Edit'],
    ]);
    // Edit opens the occurrence that was clicked, not the first of the series.
    await page.click('#evPop [data-action=open]');
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await popOpen(page)).toBe(false);
    expect(await page.inputValue('#evForm [name=date]')).toBe('2025-03-17');
    expect(await page.textContent('#ruleText')).toBe('Weekly on Mon');
    await app.close();
  });

  it('speaks Vietnamese', async () => {
    const app = await open([makeEvent('a', { date: '2025-03-12', allDay: true, start: '', end: '', repeat: 'yearly' })], { settings: { lang: 'vi' } });
    const { page } = app;
    await page.click('.chip[data-id=a]');
    await page.waitForSelector('#evPop:popover-open');
    const when = await page.evaluate(() => {
      const s = new Intl.DateTimeFormat('vi-VN', { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(2025, 2, 12));
      return s.charAt(0).toUpperCase() + s.slice(1);
    });
    expect(await popText(page)).toEqual([
      'H3: Event a',
      `pop-when: ${when}`,
      'pop-rule: Hằng năm vào ngày 12 tháng 3',
      'pop-lunar: Âm lịch 13/2 Ất Tỵ',
    ]);
    expect(await page.textContent('#evPop [data-action=open]')).toBe('Sửa');
    await app.close();
  });

  it.each([
    ['Escape', async (page: Page) => page.keyboard.press('Escape')],
    ['a click outside', async (page: Page) => page.click('#title')],
    ['its close button', async (page: Page) => page.click('#evPop [data-action=closePop]')],
  ])('closes with %s and opens nothing else', async (_, close) => {
    const app = await open([makeEvent('a', { date: '2025-03-12' })]);
    const { page } = app;
    await page.click('.chip[data-id=a]');
    await page.waitForSelector('#evPop:popover-open');
    await close(page);
    await page.waitForFunction(() => !document.getElementById('evPop')!.matches(':popover-open'));
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(false);
    await app.close();
  });

  it('opens from the keyboard, and the focus comes back to the event', async () => {
    const app = await open([makeEvent('a', { date: '2025-03-12' })]);
    const { page } = app;
    await page.focus('.chip[data-id=a]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#evPop:popover-open');
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).toBe('open');
    // Tab and Shift+Tab go round the popover's buttons and never leave it.
    const inside = () => page.evaluate(() => !!document.activeElement?.closest('#evPop'));
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await inside(), key).toBe(true);
    }
    await page.focus('#evPop [data-action=open]');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('evPop')!.matches(':popover-open'));
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.id)).toBe('a');
    await app.close();
  });

  it('is skipped by a double click, which opens the editor at once', async () => {
    const app = await open([makeEvent('a', { date: '2025-03-12' })]);
    const { page } = app;
    await page.dblclick('.chip[data-id=a]');
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await popOpen(page)).toBe(false);
    expect(await page.getAttribute('#evForm', 'data-id')).toBe('a');
    await app.close();
  });

  it('deletes from its button, with Undo', async () => {
    const app = await open([makeEvent('a', { date: '2025-03-12' }), makeEvent('b', { date: '2025-03-13' })]);
    const { page } = app;
    await page.click('.chip[data-id=a]');
    await page.click('#evPop [data-action=del]');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('cal.events')!).length === 1);
    expect(await popOpen(page)).toBe(false);
    await page.click('#toasts .toast button');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('cal.events')!).length === 2);
    expect(await page.$$('.chip[data-id=a]')).toHaveLength(1);
    await app.close();
  });

  it.each([
    [860, 580],
    [1280, 800],
    [1920, 1080],
  ])('stays inside a %ix%i window beside events in every corner', async (width, height) => {
    const long = 'A long description line that wraps. '.repeat(40);
    // Events in the first and last cells of the grid, and in the week view's late evening.
    const app = await open(
      [
        makeEvent('tl', { date: '2025-02-24', desc: long }),
        makeEvent('br', { date: '2025-04-06', desc: long, loc: 'A place with a long name '.repeat(4) }),
        makeEvent('tr', { date: '2025-03-02', desc: long }),
        makeEvent('bl', { date: '2025-03-31', desc: long }),
      ],
      { viewport: { width, height } },
    );
    const { page } = app;
    for (const id of ['tl', 'br', 'tr', 'bl']) {
      await page.click(`.chip[data-id=${id}]`);
      await page.waitForSelector('#evPop:popover-open');
      const box = await page.$eval('#evPop', (p) => {
        const r = p.getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];
      });
      expect(box[0], id).toBeGreaterThanOrEqual(0);
      expect(box[1], id).toBeGreaterThanOrEqual(0);
      expect(box[2], id).toBeLessThanOrEqual(width);
      expect(box[3], id).toBeLessThanOrEqual(height);
      await page.keyboard.press('Escape');
    }
    await app.close();
  });
});
