import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { makeEvent } from '../fixtures';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

// Friday 14 March 2025; the week shown runs from Monday the 10th to Sunday the 16th.
const NOW = new Date(2025, 2, 14, 9);

type Rec = Record<string, unknown>;

const rec = (id: string, over: Rec = {}): Rec => ({ ...makeEvent(id, { date: '2025-03-10', end: '11:30' }), ...over });

const allDay = (id: string, over: Rec = {}) => rec(id, { allDay: true, start: '', end: '', ...over });

/** Tall enough that the whole 24-hour grid is on screen without scrolling. */
async function open(records: Rec[], view: 'week' | 'month') {
  const app = await openApp({
    now: NOW,
    viewport: { width: 1280, height: 1500 },
    storage: { 'cal.settings': JSON.stringify({ lang: 'en', view }), 'cal.events': JSON.stringify(records) },
  });
  // Counts every write of the event list from here on, and every drag that has ended.
  await app.page.evaluate(() => {
    const w = window as unknown as { __writes: number; __dragEnds: number };
    w.__writes = 0;
    w.__dragEnds = 0;
    document.addEventListener('dragend', () => w.__dragEnds++);
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === 'cal.events') w.__writes++;
      return setItem.call(this, key, value);
    };
  });
  return app;
}

const stored = async (page: Page, id: string): Promise<Rec | undefined> =>
  (await page.evaluate(() => JSON.parse(localStorage.getItem('cal.events') ?? '[]')) as Rec[]).find((e) => e.id === id);
/** Waits until `n` drags have ended in all: a refused drop leaves its element, whose dragend reaches the document. */
const dragsEnded = (page: Page, n: number) => page.waitForFunction((n) => (window as unknown as { __dragEnds: number }).__dragEnds >= n, n);
const writes = (page: Page) => page.evaluate(() => (window as unknown as { __writes: number }).__writes);
const toasts = (page: Page) => page.$$eval('#toasts .toast > span', (s) => s.map((e) => e.textContent));
const marks = (page: Page) =>
  page.evaluate(() => ({
    drop: [...document.querySelectorAll<HTMLElement>('.drop')].map((e) => `${e.classList[0]} ${e.dataset.date}`),
    dragging: [...document.querySelectorAll<HTMLElement>('.dragging')].map((e) => e.dataset.id),
  }));

type Point = { x: number; y: number };

/** A view slides in when drawn: points are read once it has come to rest. */
const settled = (page: Page) => page.evaluate(() => Promise.allSettled(document.getAnimations().map((a) => a.finished)).then(() => undefined));

async function center(page: Page, selector: string): Promise<Point> {
  await settled(page);
  const b = (await page.locator(selector).boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

/** The point of a day's time column at a time of day, as the pointer sees it. */
async function colPoint(page: Page, date: string, time: string): Promise<Point> {
  await settled(page);
  const b = (await page.locator(`.col[data-date="${date}"]`).boundingBox())!;
  const [h, m] = time.split(':').map(Number);
  return { x: b.x + b.width / 2, y: b.y + ((h * 60 + m) * 52) / 60 };
}

/** The empty lower part of a month cell, below its chips. */
async function cellPoint(page: Page, date: string): Promise<Point> {
  await settled(page);
  const b = (await page.locator(`.cell[data-date="${date}"]`).boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height - 6 };
}

/** A real pointer drag: press on `from`, move past the drag threshold, travel to `to`, release. */
async function drag(page: Page, from: Point, to: Point, whileOver?: () => Promise<void>) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 12, from.y + 12, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.move(to.x, to.y + 0.01); // one more dragover where the pointer rests
  if (whileOver) await whileOver();
  await page.mouse.up();
}

const block = (id: string) => `.ev[data-id="${id}"]`;

describe('dragging in the week view', () => {
  it.each([
    ['11:30', '17:50', '17:45', '19:15'],
    ['11:30', '23:50', '23:45', '23:59'],
    ['', '17:50', '17:45', ''],
  ])('a block from 10:00 to %j dropped at %s of another day moves to %s–%j', async (end, at, start, newEnd) => {
    const app = await open([rec('a', { end })], 'week');
    const { page } = app;
    await drag(page, await center(page, block('a')), await colPoint(page, '2025-03-12', at), async () => {
      // The dragged element is dimmed on the next frame.
      await expect.poll(() => marks(page)).toEqual({ drop: ['col 2025-03-12'], dragging: ['a'] });
    });
    await page.waitForSelector(`.hc[data-date="2025-03-12"] ${block('a')}`);
    expect(await stored(page, 'a')).toEqual(rec('a', { date: '2025-03-12', start, end: newEnd }));
    expect(await writes(page)).toBe(1);
    expect(await toasts(page)).toEqual(['Event moved']);
    expect(await marks(page)).toEqual({ drop: [], dragging: [] });
    await app.close();
  });

  it('a block dropped on its own column at its own time still stores and confirms', async () => {
    const app = await open([rec('a')], 'week');
    const { page } = app;
    // Held 2 px below its top edge: the pointer is at 10:02, which rounds to 10:00.
    await settled(page);
    const b = (await page.locator(block('a')).boundingBox())!;
    const own = { x: b.x + b.width / 2, y: b.y + 2 };
    await drag(page, own, own);
    await page.waitForSelector('#toasts .toast');
    expect(await stored(page, 'a')).toEqual(rec('a'));
    expect(await writes(page)).toBe(1);
    expect(await toasts(page)).toEqual(['Event moved']);
    await app.close();
  });

  it('an all-day chip gets no mark over a time column and is refused there, but takes another all-day cell', async () => {
    const app = await open([allDay('d')], 'week');
    const { page } = app;
    const chip = `.ad .chip[data-id="d"]`;
    await drag(page, await center(page, chip), await colPoint(page, '2025-03-12', '12:00'), async () => {
      expect((await marks(page)).drop.filter((m) => m.startsWith('col'))).toEqual([]);
    });
    await dragsEnded(page, 1);
    expect(await stored(page, 'd')).toEqual(allDay('d'));
    expect(await writes(page)).toBe(0);
    expect(await toasts(page)).toEqual([]);
    expect(await marks(page)).toEqual({ drop: [], dragging: [] });

    await drag(page, await center(page, chip), await center(page, '.ad[data-date="2025-03-12"]'), async () => {
      await expect.poll(async () => (await marks(page)).drop).toEqual(['ad 2025-03-12']);
    });
    await page.waitForSelector(`.ad[data-date="2025-03-12"] .chip[data-id="d"]`);
    expect(await stored(page, 'd')).toEqual(allDay('d', { date: '2025-03-12' }));
    expect(await toasts(page)).toEqual(['Event moved']);
    await app.close();
  });

  it('a block dropped on an all-day cell changes only its date', async () => {
    const app = await open([rec('a')], 'week');
    const { page } = app;
    await drag(page, await center(page, block('a')), await center(page, '.ad[data-date="2025-03-13"]'));
    await page.waitForSelector(`.hc[data-date="2025-03-13"] ${block('a')}`);
    expect(await stored(page, 'a')).toEqual(rec('a', { date: '2025-03-13' }));
    expect(await page.$$('.ad .chip')).toHaveLength(0);
    await app.close();
  });

  it('Undo puts back the date, start and end from before the move', async () => {
    const app = await open([rec('x', { date: '2025-03-11' }), rec('a')], 'week');
    const { page } = app;
    await drag(page, await center(page, block('a')), await colPoint(page, '2025-03-15', '07:10'));
    await page.waitForSelector(`.hc[data-date="2025-03-15"] ${block('a')}`);
    expect(await stored(page, 'a')).toEqual(rec('a', { date: '2025-03-15', start: '07:15', end: '08:45' }));
    await page.click('#toasts .toast button');
    await page.waitForSelector(`.hc[data-date="2025-03-10"] ${block('a')}`);
    expect(await stored(page, 'a')).toEqual(rec('a'));
    expect(await stored(page, 'x')).toEqual(rec('x', { date: '2025-03-11' }));
    expect(await writes(page)).toBe(2);
    await app.close();
  });
});

describe('the drag look', () => {
  it('grab cursor on events, the dragged one dimmed, the target outlined and washed in the primary colour', async () => {
    const app = await open([rec('a'), allDay('d')], 'week');
    const { page } = app;
    expect(await page.$eval(block('a'), (e) => getComputedStyle(e).cursor)).toBe('grab');
    expect(await page.$eval('.chip[data-id="d"]', (e) => getComputedStyle(e).cursor)).toBe('grab');
    // Today's column has a tint of its own; the drop wash must win over it.
    await drag(page, await center(page, block('a')), await colPoint(page, '2025-03-14', '15:00'), async () => {
      const look = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.style.color = 'var(--primary)';
        probe.style.background = 'color-mix(in srgb, var(--primary) 10%, transparent)';
        document.body.append(probe);
        const want = getComputedStyle(probe);
        const col = getComputedStyle(document.querySelector('.col.today.drop')!);
        const out = {
          outline: `${col.outlineStyle} ${col.outlineWidth} ${col.outlineOffset}`,
          outlinePrimary: col.outlineColor === want.color,
          washed: col.backgroundColor === want.backgroundColor,
          hourLines: col.backgroundImage.startsWith('repeating-linear-gradient'),
          dimmed: getComputedStyle(document.querySelector('.dragging')!).opacity,
        };
        probe.remove();
        return out;
      });
      expect(look).toEqual({ outline: 'dashed 2px -2px', outlinePrimary: true, washed: true, hourLines: true, dimmed: '0.45' });
    });
    await page.waitForSelector(`.hc[data-date="2025-03-14"] ${block('a')}`);
    await app.close();
  });
});

describe('dragging in the month view', () => {
  it('a chip dropped back on its own day changes nothing', async () => {
    const app = await open([rec('a')], 'month');
    const { page } = app;
    await drag(page, await center(page, '.chip[data-id="a"]'), await cellPoint(page, '2025-03-10'), async () => {
      await expect.poll(() => marks(page)).toEqual({ drop: ['cell 2025-03-10'], dragging: ['a'] });
    });
    await dragsEnded(page, 1);
    expect(await writes(page)).toBe(0);
    expect(await toasts(page)).toEqual([]);
    expect(await stored(page, 'a')).toEqual(rec('a'));
    expect(await marks(page)).toEqual({ drop: [], dragging: [] });
    await app.close();
  });

  it('dragging an occurrence of a weekly event moves the whole series when asked to, times kept', async () => {
    const app = await open([rec('w', { date: '2025-03-03', repeat: 'weekly' })], 'month');
    const { page } = app;
    await drag(page, await center(page, '.chip[data-id="w"][data-date="2025-03-10"]'), await cellPoint(page, '2025-03-12'));
    await page.click('#scopeDlg[open] button[value=all]');
    await page.waitForSelector('.chip[data-id="w"][data-date="2025-03-12"]');
    expect(await stored(page, 'w')).toEqual(rec('w', { date: '2025-03-05', repeat: 'weekly' }));
    const days = await page.$$eval('.chip[data-id="w"]', (c) => c.map((e) => (e as HTMLElement).dataset.date));
    expect(days).toEqual(['2025-03-05', '2025-03-12', '2025-03-19', '2025-03-26', '2025-04-02']);
    expect(await toasts(page)).toEqual(['Event moved']);
    await app.close();
  });

  it('after a move, text dragged out of the search field onto a cell moves nothing', async () => {
    const app = await open([rec('a')], 'month');
    const { page } = app;
    await drag(page, await center(page, '.chip[data-id="a"]'), await cellPoint(page, '2025-03-11'));
    await page.waitForSelector('.chip[data-id="a"][data-date="2025-03-11"]');
    expect(await writes(page)).toBe(1);

    await page.fill('#q', 'zzzz zzzz');
    await page.focus('#q');
    await page.keyboard.press('Control+A');
    await page.evaluate(() => {
      const w = window as unknown as { __dragStarts: number };
      w.__dragStarts = 0;
      document.addEventListener('dragstart', () => w.__dragStarts++);
    });
    await drag(page, await center(page, '#q'), await cellPoint(page, '2025-03-20'));
    // A text drag's end does not reach the page here: give the drop a moment to (not) act.
    await page.waitForTimeout(300);
    // The text drag did happen; it just found no event drag to act on.
    expect(await page.evaluate(() => (window as unknown as { __dragStarts: number }).__dragStarts)).toBe(1);
    expect(await writes(page)).toBe(1);
    expect(await stored(page, 'a')).toEqual(rec('a', { date: '2025-03-11' }));
    expect(await page.$$('.chip[data-id="a"][data-date="2025-03-11"]')).toHaveLength(1);
    await app.close();
  });
});
