import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { makeEvent } from '../fixtures';
import { closeBrowser, openApp, type OpenOptions } from './harness';

afterAll(closeBrowser);

// Friday 14 March 2025, 09:40 local time.
const NOW = new Date(2025, 2, 14, 9, 40);

type Rec = Record<string, unknown>;
const rec = (id: string, over: Rec = {}): Rec => ({ ...makeEvent(id, { date: '2025-03-12' }), ...over });

function open(records: Rec[], settings: Rec = {}, opts: OpenOptions = {}) {
  return openApp({
    now: NOW,
    storage: { 'cal.settings': JSON.stringify({ lang: 'en', ...settings }), 'cal.events': JSON.stringify(records) },
    // Entries and hovers jump to their end state, so geometry is read at rest.
    reducedMotion: 'reduce',
    ...opts,
  });
}

const storedSettings = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('cal.settings') ?? 'null'));
const viewClass = (page: Page) => page.$eval('#view', (v) => ['in-l', 'in-r', 'in-f'].filter((c) => v.classList.contains(c)));
const editorState = (page: Page) =>
  page.$eval('#evDlg', (d) => {
    const f = d.querySelector<HTMLFormElement>('#evForm');
    return {
      open: (d as HTMLDialogElement).open,
      id: f?.dataset.id ?? null,
      date: f?.querySelector<HTMLInputElement>('[name=date]')?.value ?? null,
      start: f?.querySelector<HTMLInputElement>('[name=start]')?.value ?? null,
    };
  });

/** A click on an event shows its details; their Edit button opens the editor. */
async function editThrough(page: Page, selector: string) {
  await page.click(selector);
  await page.waitForSelector('#evPop:popover-open');
  await page.click('#evPop [data-action=open]');
}

/** Clicks inside an element at a pixel offset from its top-left corner, without scrolling first. */
async function clickAt(page: Page, selector: string, dx: number, dy: number) {
  const r = await page.$eval(selector, (el) => {
    const b = el.getBoundingClientRect();
    return { x: b.x, y: b.y };
  });
  await page.mouse.click(r.x + dx, r.y + dy);
}

describe('month view in the page', () => {
  it('opens a new event from a cell of the neighbouring month, even from its day number', async () => {
    const app = await open([]);
    const { page } = app;
    expect(await page.$$eval('.month .grid .cell', (c) => c.length)).toBe(42);
    await page.click('.cell.dim[data-date="2025-04-02"] .num');
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ open: true, id: '', date: '2025-04-02' });
    await app.close();
  });

  it('opens the occurrence of a repeating event that was clicked', async () => {
    const app = await open([rec('wk', { date: '2025-03-03', repeat: 'weekly' })]);
    const { page } = app;
    expect(await page.$$eval('.chip[data-id=wk]', (c) => c.map((x) => (x as HTMLElement).dataset.date))).toEqual([
      '2025-03-03',
      '2025-03-10',
      '2025-03-17',
      '2025-03-24',
      '2025-03-31',
    ]);
    await editThrough(page, '.chip[data-id=wk][data-date="2025-03-17"]');
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ open: true, id: 'wk', date: '2025-03-17' });
    await app.close();
  });

  it('goes to the day view from the overflow button and stores the view', async () => {
    // A window tall enough for three chips and the button (a lower one shows fewer chips).
    const app = await open(['a', 'b', 'c', 'd'].map((id) => rec(id, { date: '2025-04-03' })), {}, { viewport: { width: 1280, height: 1000 } });
    const { page } = app;
    const more = '.cell.dim[data-date="2025-04-03"] .more';
    expect(await page.textContent(more)).toBe('+1 more');
    await page.click(more);
    await page.waitForSelector('.tg');
    expect(await page.textContent('#title')).toMatch(/^Thursday, April 3, 2025/);
    expect(await page.$$eval('.tg-head .th', (h) => h.map((x) => (x as HTMLElement).dataset.date))).toEqual(['2025-04-03']);
    expect(await page.$$eval('.hc .ev', (b) => b.length)).toBe(4);
    expect((await storedSettings(page)).view).toBe('day');
    expect(await viewClass(page)).toEqual(['in-f']);
    await app.close();
  });
});

describe('time grid in the page', () => {
  it('goes to the day view from a week header, and renders again from the day view header', async () => {
    const app = await open([], { view: 'week' });
    const { page } = app;
    expect(await page.$$eval('.tg-head .th', (h) => h.length)).toBe(7);
    await page.click('.th[data-date="2025-03-12"]');
    await page.waitForFunction(() => document.querySelectorAll('.tg-head .th').length === 1);
    expect(await page.textContent('#title')).toMatch(/^Wednesday, March 12, 2025/);
    expect((await storedSettings(page)).view).toBe('day');
    // Clicking the same header again stores and renders once more: the entry animation is replayed.
    await page.evaluate(() => {
      localStorage.removeItem('cal.settings');
      document.getElementById('view')!.classList.remove('in-f');
    });
    await page.click('.th[data-date="2025-03-12"]');
    expect((await storedSettings(page))?.view).toBe('day');
    expect(await viewClass(page)).toEqual(['in-f']);
    await app.close();
  });

  it('opens a new event from an all-day cell, and an event from its block', async () => {
    const app = await open([rec('blk', { date: '2025-03-13', start: '11:00', end: '12:00' })], { view: 'week' });
    const { page } = app;
    await page.click('.ad[data-date="2025-03-11"]');
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ id: '', date: '2025-03-11' });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    await editThrough(page, '.ev[data-id=blk]');
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ id: 'blk' });
    await app.close();
  });

  it('turns a click in a column into the half hour under the pointer', async () => {
    const app = await open([], { view: 'day' });
    const { page } = app;
    // 09:40 on the clock: the body opens with 08:30 at its top edge, so 10:10 is in view.
    await clickAt(page, '.col', 30, (10 + 10 / 60) * 52);
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ id: '', date: '2025-03-14', start: '10:00' });
    await app.close();
  });

  it('draws blocks at their place and size, and the current-time line in today only', async () => {
    const app = await open(
      [rec('a', { date: '2025-03-14', start: '09:00', end: '10:00' }), rec('b', { date: '2025-03-14', start: '09:30', end: '11:00' }), rec('c', { date: '2025-03-14', start: '23:45', end: '' })],
      { view: 'week' },
    );
    const { page } = app;
    const geometry = await page.$$eval('.hc[data-date="2025-03-14"] .ev', (bs) =>
      bs.map((b) => {
        const col = document.querySelector('.col[data-date="2025-03-14"]')!.getBoundingClientRect();
        const r = b.getBoundingClientRect();
        return [Math.round(r.top - col.top), Math.round(r.height), Math.round(r.left - col.left), Math.round(r.width), Math.round(col.width)];
      }),
    );
    const colWidth = geometry[0][4];
    const inner = colWidth - 1; // the column's own 1 px left border
    expect(geometry.map(([top, height]) => [top, height])).toEqual([
      [468, 50],
      [494, 76],
      [1235, 24],
    ]);
    expect(geometry[0][2]).toBe(1 + 2);
    expect(Math.abs(geometry[0][3] - (inner / 2 - 4))).toBeLessThanOrEqual(1);
    expect(Math.abs(geometry[1][2] - (1 + inner / 2 + 2))).toBeLessThanOrEqual(1);
    expect(Math.abs(geometry[2][3] - (inner - 4))).toBeLessThanOrEqual(1);
    // the 23:45 block reaches 11 px past the 1248 px body, which lengthens the scroll range
    expect(await page.$eval('.tg-scroll', (s) => s.scrollHeight)).toBe(1248 + 11);
    const now = await page.$$eval('.now', (n) => n.map((x) => [(x.parentElement as HTMLElement).dataset.date, getComputedStyle(x).pointerEvents]));
    expect(now).toEqual([['2025-03-14', 'none']]);
    await app.close();
  });
});

describe('scroll offset of the time grid', () => {
  it.each([
    ['09:40', new Date(2025, 2, 14, 9, 40), 390],
    ['01:50', new Date(2025, 2, 14, 1, 50), 0],
  ])('opens at the current hour (%s) until the user scrolls, then keeps the offset', async (_at, now, expected) => {
    const app = await open([], { view: 'week' }, { now });
    const { page } = app;
    const top = () => page.$eval('.tg-scroll', (s) => s.scrollTop);
    expect(await top()).toBe(expected);
    // The app's own capture listener was added first, so it has recorded the offset when this one hears the scroll.
    await page.evaluate(
      () =>
        new Promise<void>((heard) => {
          document.addEventListener('scroll', () => heard(), { capture: true, once: true });
          document.querySelector('.tg-scroll')!.scrollTop = 612;
        }),
    );
    await page.click('[data-action=next]');
    await page.waitForSelector('.th[data-date="2025-03-17"]');
    expect(await top()).toBe(612);
    await page.click('#views [data-v=month]');
    await page.click('#views [data-v=day]');
    expect(await top()).toBe(612);
    await app.close();
  });
});

describe('side panel in the page', () => {
  it('slides to the first of the next and previous month with the mini month arrows', async () => {
    const app = await open([]);
    const { page } = app;
    await page.click('.mini-h [data-action=mnext]');
    expect(await page.textContent('#title')).toBe('April 2025');
    expect(await page.textContent('.mini-h > span')).toBe('April 2025');
    expect(await page.$$eval('.md.sel', (m) => m.map((x) => (x as HTMLElement).dataset.date))).toEqual(['2025-04-01']);
    expect(await viewClass(page)).toEqual(['in-r']);
    await page.click('.mini-h [data-action=mprev]');
    await page.click('.mini-h [data-action=mprev]');
    expect(await page.textContent('#title')).toBe('February 2025');
    expect(await page.$$eval('.md.sel', (m) => m.map((x) => (x as HTMLElement).dataset.date))).toEqual(['2025-02-01']);
    expect(await viewClass(page)).toEqual(['in-l']);
    await app.close();
  });

  it('moves the anchor to a chosen day, turning to its month and keeping the view', async () => {
    const app = await open([rec('x', { date: '2025-04-02' })], { view: 'week' });
    const { page } = app;
    expect(await page.$eval('.md[data-date="2025-04-02"]', (m) => [m.classList.contains('dim'), !!m.querySelector('i')])).toEqual([true, true]);
    await page.click('.md[data-date="2025-04-02"]');
    expect(await page.textContent('.mini-h > span')).toBe('April 2025');
    expect(await page.textContent('#title')).toBe('Mar 31 – Apr 6, 2025');
    expect(await page.$$eval('.md.sel', (m) => m.map((x) => (x as HTMLElement).dataset.date))).toEqual(['2025-04-02']);
    expect(await viewClass(page)).toEqual(['in-f']);
    expect((await storedSettings(page)).view).toBe('week');
    await app.close();
  });

  it('opens an upcoming entry with its own date', async () => {
    const app = await open([rec('d', { date: '2025-03-01', repeat: 'daily', start: '08:00', end: '09:00' })]);
    const { page } = app;
    const entries = await page.$$eval('#upcoming .up', (u) => u.map((x) => [(x as HTMLElement).dataset.date, x.querySelector('small')!.textContent]));
    expect(entries).toEqual([
      ['2025-03-15', 'Sat, Mar 15 · 08:00'],
      ['2025-03-16', 'Sun, Mar 16 · 08:00'],
      ['2025-03-17', 'Mon, Mar 17 · 08:00'],
      ['2025-03-18', 'Tue, Mar 18 · 08:00'],
      ['2025-03-19', 'Wed, Mar 19 · 08:00'],
    ]);
    await editThrough(page, '#upcoming .up[data-date="2025-03-16"]');
    await page.waitForSelector('#evDlg[open]');
    expect(await editorState(page)).toMatchObject({ id: 'd' });
    await app.close();
  });
});

describe('agenda in the page', () => {
  it('shows the empty state with the logo, and rows that open their event', async () => {
    const app = await open([], { view: 'agenda', holidays: false });
    const { page } = app;
    expect(await page.textContent('.agenda .empty p')).toBe('Nothing coming up');
    const icon = await page.$eval('.empty svg', (s) => [s.getBoundingClientRect().width, s.getBoundingClientRect().height]);
    expect(icon).toEqual([72, 72]);
    await app.close();

    const app2 = await open([rec('r', { date: '2025-03-20', loc: 'Room 4', desc: 'Slides' })], { view: 'agenda', holidays: false });
    const p2 = app2.page;
    expect(await p2.textContent('.a-ev small')).toBe('Room 4 · Slides');
    await editThrough(p2, '.a-ev[data-id=r]');
    await p2.waitForSelector('#evDlg[open]');
    expect(await editorState(p2)).toMatchObject({ id: 'r' });
    await app2.close();
  });
});
