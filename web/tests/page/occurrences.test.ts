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
  return openApp({ now: NOW, viewport: { width: 1280, height: 900 }, storage, ...opts });
}

const stored = (page: Page): Promise<Rec[]> => page.evaluate(() => JSON.parse(localStorage.getItem('cal.events') ?? '[]'));
const chipDays = (page: Page, id: string) => page.$$eval(`.chip[data-id="${id}"]`, (c) => c.map((e) => (e as HTMLElement).dataset.date));
// Undo at once: under load the toast can be gone before a pointer click settles.
const undo = (page: Page) => page.$eval('#toasts .toast button', (b) => (b as HTMLButtonElement).click());
const scopeOpen = (page: Page) => page.$eval('#scopeDlg', (d) => (d as HTMLDialogElement).open);

// A weekly class on Mondays from 3 March 2025.
const weekly = makeEvent('w', { title: 'Class', date: '2025-03-03', repeat: 'weekly' });

describe('one occurrence or the series', () => {
  it('asks in both languages, keeps the focus inside, and Escape changes nothing', async () => {
    for (const [lang, texts] of [
      ['en', ['Delete recurring event', 'This event', 'This and following events', 'All events', 'Cancel']],
      ['vi', ['Xóa sự kiện lặp lại', 'Sự kiện này', 'Sự kiện này và các sự kiện sau', 'Tất cả sự kiện', 'Hủy']],
    ] as const) {
      const app = await open([weekly], { settings: { lang } });
      const { page } = app;
      await page.click('.chip[data-id=w][data-date="2025-03-17"]');
      await page.click('#evPop [data-action=del]');
      await page.waitForSelector('#scopeDlg[open]');
      expect(await page.$$eval('#scopeDlg h2, #scopeDlg button', (els) => els.map((e) => e.textContent))).toEqual(texts);
      // The first choice has the focus; Tab goes round the dialog's buttons and never leaves it.
      expect(await page.evaluate(() => (document.activeElement as HTMLButtonElement).value)).toBe('this');
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press('Tab');
        expect(await page.evaluate(() => !!document.activeElement?.closest('#scopeDlg'))).toBe(true);
      }
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !(document.getElementById('scopeDlg') as HTMLDialogElement).open);
      // The focus goes back to the occurrence whose details asked.
      await page.waitForFunction(() => (document.activeElement as HTMLElement)?.matches('.chip[data-id=w][data-date="2025-03-17"]'));
      expect(await stored(page)).toEqual([weekly]);
      expect(await chipDays(page, 'w')).toEqual(['2025-03-03', '2025-03-10', '2025-03-17', '2025-03-24', '2025-03-31']);
      await app.close();
    }
  });

  it.each([
    ['this', ['2025-03-03', '2025-03-10', '2025-03-24', '2025-03-31'], [{ ...weekly, exdates: ['2025-03-17'] }]],
    ['following', ['2025-03-03', '2025-03-10'], [{ ...weekly, rule: { until: '2025-03-16' } }]],
    ['all', [], []],
  ])('deletes with the keyboard: %s, and Undo brings it back', async (scope, left, after) => {
    const app = await open([weekly]);
    const { page } = app;
    await page.focus('.chip[data-id=w][data-date="2025-03-17"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#evPop:popover-open');
    await page.focus('#evPop [data-action=del]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#scopeDlg[open]');
    await page.focus(`#scopeDlg button[value=${scope}]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#toasts .toast button');
    expect(await stored(page)).toEqual(after);
    expect(await chipDays(page, 'w')).toEqual(left);
    await undo(page);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('cal.events')!).length === 1 && !JSON.parse(localStorage.getItem('cal.events')!)[0].exdates && !JSON.parse(localStorage.getItem('cal.events')!)[0].rule);
    expect(await stored(page)).toEqual([weekly]);
    expect(await chipDays(page, 'w')).toEqual(['2025-03-03', '2025-03-10', '2025-03-17', '2025-03-24', '2025-03-31']);
    await app.close();
  });

  it('edits this occurrence alone: a changed copy bound to the series, and Undo', async () => {
    const app = await open([weekly]);
    const { page } = app;
    await page.dblclick('.chip[data-id=w][data-date="2025-03-17"]');
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await page.inputValue('#evForm [name=date]')).toBe('2025-03-17');
    await page.fill('#evForm [name=title]', 'Class (room change)');
    await page.fill('#evForm [name=date] + .df-text', '03/18/2025');
    await page.click('#evForm [type=submit]');
    await page.click('#scopeDlg[open] button[value=this]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    const [series, copy] = await stored(page);
    expect(series).toEqual({ ...weekly, exdates: ['2025-03-17'] });
    expect(copy).toMatchObject({ title: 'Class (room change)', date: '2025-03-18', repeat: 'none', series: 'w', orig: '2025-03-17' });
    expect(await chipDays(page, 'w')).toEqual(['2025-03-03', '2025-03-10', '2025-03-24', '2025-03-31']);
    expect(await page.textContent(`.chip[data-id="${copy.id}"]`)).toContain('Class (room change)');
    expect(await page.$eval(`.chip[data-id="${copy.id}"]`, (c) => (c as HTMLElement).dataset.date)).toBe('2025-03-18');
    await undo(page);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('cal.events')!).length === 1);
    expect(await stored(page)).toEqual([weekly]);
    await app.close();
  });

  it('asks nothing for an event that does not repeat, and nothing when the choice is backed out of', async () => {
    const app = await open([makeEvent('one', { date: '2025-03-12' }), weekly]);
    const { page } = app;
    await page.click('.chip[data-id=one]');
    await page.click('#evPop [data-action=del]');
    await page.waitForSelector('#toasts .toast');
    expect(await scopeOpen(page)).toBe(false);
    expect((await stored(page)).map((e) => e.id)).toEqual(['w']);
    await page.dblclick('.chip[data-id=w][data-date="2025-03-10"]');
    await page.fill('#evForm [name=title]', 'Changed');
    await page.click('#evForm [type=submit]');
    await page.click('#scopeDlg[open] button[value=""]');
    // Cancel leaves the editor open with what was typed, and stores nothing.
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    expect(await page.inputValue('#evForm [name=title]')).toBe('Changed');
    expect(await stored(page)).toEqual([weekly]);
    await app.close();
  });
});

describe('events over several days', () => {
  // Saturday 22 to Monday 24 March: across the end of a week row (weeks from Monday).
  const trip = makeEvent('trip', { title: 'Trip', date: '2025-03-22', endDate: '2025-03-24', allDay: true, start: '', end: '' });

  it('are one bar across the days and rows, with chips beside it and the overflow counted', async () => {
    const records = [
      trip,
      makeEvent('long', { title: 'Fair', date: '2025-03-19', endDate: '2025-03-22', allDay: true, start: '', end: '' }),
      ...['a', 'b', 'c'].map((id, i) => makeEvent(id, { date: '2025-03-22', start: `1${i}:00`, end: `1${i}:30` })),
      makeEvent('mon', { date: '2025-03-24', start: '08:00' }),
    ];
    const app = await open(records);
    const { page } = app;
    // The classes that shape each piece (the colour's class left out).
    const pieces = await page.$$eval('.chip[data-id=trip]', (els) =>
      els.map((e) => {
        const b = e.getBoundingClientRect();
        const cell = e.closest('.cell')!.getBoundingClientRect();
        return { day: e.closest<HTMLElement>('.cell')!.dataset.date, cls: e.className.replace(/ c-\w+/, ''), text: e.textContent, top: Math.round(b.top - cell.top), left: Math.round(b.left - cell.left), right: Math.round(cell.right - b.right) };
      }),
    );
    // One piece a day; the text where the bar starts and again where it goes on in the next row.
    expect(pieces.map((p) => [p.day, p.cls, p.text])).toEqual([
      ['2025-03-22', 'chip bar b-s', 'Trip'],
      ['2025-03-23', 'chip bar', '\u200b'],
      ['2025-03-24', 'chip bar b-e', 'Trip'],
    ]);
    // Straight: the same height in the cells of its row; edge to edge where it goes on.
    expect(pieces[0].top).toBe(pieces[1].top);
    expect(pieces[1].left).toBeLessThanOrEqual(0);
    expect(pieces[1].right).toBeLessThanOrEqual(1); // the cell's own border line
    // Saturday: the fair (from Wednesday) keeps the first lane, the trip the second, one chip, "+2 more".
    const sat = await page.$$eval('.cell[data-date="2025-03-22"] > button', (els) => els.map((e) => (e as HTMLElement).dataset.id ?? e.textContent));
    expect(sat).toEqual(['long', 'trip', 'a', '+2 more']);
    // Nothing overlaps in the cells the bars cross.
    for (const day of ['2025-03-22', '2025-03-24']) {
      const boxes = await page.$$eval(`.cell[data-date="${day}"] > .chip`, (els) => els.map((e) => [e.getBoundingClientRect().top, e.getBoundingClientRect().bottom]));
      for (let i = 1; i < boxes.length; i++) expect(boxes[i][0], day).toBeGreaterThanOrEqual(boxes[i - 1][1]);
    }
    // A click on any piece shows the whole span.
    await page.click('.cell[data-date="2025-03-23"] .chip[data-id=trip]');
    await page.waitForSelector('#evPop:popover-open');
    expect(await page.textContent('#evPop .pop-when')).toBe('Sat, Mar 22, 2025 – Mon, Mar 24, 2025');
    await app.close();
  });

  it('span the all-day row of the week, and a night shift shows in both days of the grid', async () => {
    const night = makeEvent('night', { title: 'Night shift', date: '2025-03-18', start: '22:00', endDate: '2025-03-19', end: '02:00' });
    const app = await open([{ ...trip, date: '2025-03-17', endDate: '2025-03-19' }, night], { settings: { view: 'week' } });
    const { page } = app;
    await page.click('[data-action=next]');
    await page.waitForSelector('.ad[data-date="2025-03-17"] .chip');
    expect(await page.$$eval('.tg-allday .chip[data-id=trip]', (els) => els.map((e) => [(e as HTMLElement).closest<HTMLElement>('.ad')!.dataset.date, e.className.replace(/ c-\w+/, '')]))).toEqual([
      ['2025-03-17', 'chip bar b-s'],
      ['2025-03-18', 'chip bar'],
      ['2025-03-19', 'chip bar b-e'],
    ]);
    const blocks = await page.$$eval('.ev[data-id=night]', (els) =>
      els.map((e) => {
        const cell = e.closest<HTMLElement>('.hc')!;
        return [cell.dataset.date, `${(Number(cell.dataset.min) * 52) / 60 + parseFloat((e as HTMLElement).style.top)}px`, e.querySelector('small')!.textContent];
      }),
    );
    blocks.sort((a, b) => a[0]!.localeCompare(b[0]!));
    expect(blocks).toEqual([
      ['2025-03-18', `${(22 * 52).toString()}px`, '22:00–02:00'],
      ['2025-03-19', '0px', '22:00–02:00'],
    ]);
    await app.close();
  });
});
