import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { makeEvent } from '../fixtures';
import { closeBrowser, openApp, type OpenOptions } from './harness';

afterAll(closeBrowser);

const NOW = new Date(2025, 2, 14, 9);

type Rec = Record<string, unknown>;

const rec = (id: string, over: Rec = {}): Rec => ({ ...makeEvent(id, { date: '2025-03-10' }), ...over });

function open(records: Rec[], opts: OpenOptions = {}) {
  return openApp({
    now: NOW,
    storage: { 'cal.settings': JSON.stringify({ lang: 'en' }), 'cal.events': JSON.stringify(records) },
    ...opts,
  });
}

const isHidden = (page: Page) => page.$eval('#results', (r) => (r as HTMLElement).hidden);

/** Types a query as the user does and waits for the list the search fills in. */
async function search(page: Page, query: string) {
  await page.keyboard.press('Escape'); // hides any earlier list, so the wait below sees the new one
  await page.fill('#q', query);
  await page.waitForSelector('#results:not([hidden])');
}

const results = (page: Page) =>
  page.$$eval('#results .res', (rs) =>
    rs.map((r) => [r.querySelector('b')!.textContent, r.querySelector('small')!.textContent]),
  );

describe('search', () => {
  const twoEvents = [
    rec('t', { title: 'Tết Nguyên đán', date: '2025-01-29', allDay: true, start: '', end: '' }),
    rec('l', { title: 'Team lunch', desc: 'meeting room', loc: 'Tầng 3', date: '2025-03-12', start: '12:30' }),
  ];

  it('matches lower-cased text with accents kept, across title, description and location', async () => {
    const app = await open(twoEvents);
    const { page } = app;
    for (const [query, expected] of [
      ['TẾT', [['Tết Nguyên đán', 'Jan 29, 2025']]],
      ['lunch meeting', [['Team lunch', 'Mar 12, 2025 · 12:30']]],
      ['room tầng', [['Team lunch', 'Mar 12, 2025 · 12:30']]],
    ] as const) {
      await search(page, query);
      expect(await results(page)).toEqual(expected);
    }
    await app.close();
  });

  it('does not fold accents, squeeze spaces or search the date', async () => {
    const app = await open(twoEvents);
    const { page } = app;
    for (const query of ['tet', 'lunch  meeting', '2025-03-12']) {
      await search(page, query);
      expect(await results(page)).toEqual([]);
      expect(await page.textContent('#results')).toBe('No events found');
    }
    await app.close();
  });

  it('lists only the eight earliest matches by stored date, list order on equal dates', async () => {
    const dates = ['2025-05-01', '2025-01-03', '2025-09-09', '2025-01-03', '2024-12-24', '2025-02-14', '2025-02-14', '2025-03-01', '2026-01-01', '2025-04-01'];
    const starts = ['10:00', '18:00', '10:00', '07:00', '10:00', '09:00', '08:00', '10:00', '10:00', '10:00'];
    const app = await open(dates.map((date, i) => rec(`m${i}`, { title: `Meeting ${i}`, date, start: starts[i] })));
    const { page } = app;
    await search(page, 'meeting');
    expect((await results(page)).map(([title]) => title)).toEqual([
      'Meeting 4',
      'Meeting 1',
      'Meeting 3',
      'Meeting 5',
      'Meeting 6',
      'Meeting 7',
      'Meeting 9',
      'Meeting 0',
    ]);
    await app.close();
  });

  it('hides on Escape and on clicks outside the box, not on clicks inside it; the query stays', async () => {
    const app = await open([rec('a', { title: 'Dentist' })]);
    const { page } = app;
    await search(page, 'dent');
    await page.click('#q');
    const box = (await page.locator('#results').boundingBox())!;
    await page.mouse.click(box.x + 3, box.y + box.height / 2); // the list's padding, clear of the round corners
    expect(await isHidden(page)).toBe(false);

    await page.keyboard.press('Escape');
    expect(await isHidden(page)).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id ?? '')).not.toBe('q');
    expect(await page.inputValue('#q')).toBe('dent');

    await search(page, 'dentist');
    await page.click('#title');
    expect(await isHidden(page)).toBe(true);
    expect(await page.inputValue('#q')).toBe('dentist');

    await search(page, 'dent');
    await page.fill('#q', '   ');
    await page.waitForFunction(() => (document.getElementById('results') as HTMLElement).hidden);
    await app.close();
  });

  it('choosing a result hides the list, opens the event and keeps the query', async () => {
    const app = await open([rec('a', { title: 'Dentist', date: '2025-02-03' }), rec('b', { title: 'Gym' })]);
    const { page } = app;
    await search(page, 'dentist');
    await page.click('#results .res');
    await page.waitForSelector('#evPop:popover-open');
    await page.click('#evPop [data-action=open]');
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await page.getAttribute('#evForm', 'data-id')).toBe('a');
    expect(await page.inputValue('#evForm [name=title]')).toBe('Dentist');
    expect(await isHidden(page)).toBe(true);
    expect(await page.inputValue('#q')).toBe('dentist');
    await app.close();
  });

  it('shows hostile titles as text', async () => {
    const titles = ['<img src=x onerror="window.__pwned=1">', '"><b>bold</b>', 'Tom & Jerry'];
    const app = await open(titles.map((title, i) => rec(`h${i}`, { title, desc: 'xss', date: `2025-03-0${i + 1}` })));
    const { page } = app;
    await search(page, 'xss');
    expect((await results(page)).map(([title]) => title)).toEqual(titles);
    expect(await page.$$('#results img, #results b b')).toHaveLength(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    await app.close();
  });

  it.each([
    [1280, 220, 300],
    [1100, 170, 230],
    [1000, 170, 230],
  ])('at %i px the box is %i px wide, %i px while focused, with the list under it', async (width, rest, focused) => {
    const app = await open([rec('a', { title: 'Dentist' })], { viewport: { width, height: 800 }, reducedMotion: 'reduce' });
    const { page } = app;
    const boxWidth = () => page.$eval('.search', (s) => s.getBoundingClientRect().width);
    expect(await boxWidth()).toBe(rest);
    await search(page, 'dent');
    await page.waitForFunction((w) => document.querySelector('.search')!.getBoundingClientRect().width === w, focused);
    const geometry = await page.evaluate(() => {
      const s = document.querySelector('.search')!.getBoundingClientRect();
      const r = document.getElementById('results')!.getBoundingClientRect();
      return { top: r.top - s.top, left: r.left - s.left, width: r.width - s.width };
    });
    expect(geometry).toEqual({ top: 46, left: 0, width: 0 });
    await app.close();
  });
});
