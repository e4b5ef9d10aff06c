import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

// Friday 14 March 2025, weeks from Monday (the default).
const now = new Date(2025, 2, 14, 10);

/** What the focused element stands for: its day, its action or its text. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLElement | null;
    return {
      date: a?.dataset.date ?? '',
      action: a?.dataset.action ?? '',
      cls: a?.className ?? '',
      text: a?.textContent?.trim() ?? '',
      inDialog: !!a?.closest('dialog[open]'),
      inView: !!a?.closest('#view'),
    };
  });
const title = (page: Page) => page.textContent('#title');
const storedEvents = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('cal.events') ?? '[]'));

/** Presses Tab until `pred` holds for the focused element; fails after `max` presses. */
async function tabTo(page: Page, pred: (f: Awaited<ReturnType<typeof focused>>) => boolean, max = 40, key = 'Tab') {
  for (let i = 1; i <= max; i++) {
    await page.keyboard.press(key);
    if (pred(await focused(page))) return i;
  }
  throw new Error('focus never arrived: ' + JSON.stringify(await focused(page)));
}

describe('keyboard journeys', { timeout: 90_000 }, () => {
  it('reaches the month grid in two presses, moves by day, week, row and month, and crosses months', async () => {
    const app = await openApp({ now });
    const { page } = app;
    await page.keyboard.press('Tab');
    expect((await focused(page)).text).toBe('Skip to calendar');
    await page.keyboard.press('Enter');
    expect(await focused(page)).toMatchObject({ date: '2025-03-14', action: 'cell' });

    // The grid is one Tab stop: only the focused day takes the focus, the others are -1.
    expect(await page.$$eval('.month [tabindex="0"]', (els) => els.map((e) => (e as HTMLElement).dataset.date))).toEqual(['2025-03-14']);

    const steps: [string, string, string][] = [
      ['ArrowRight', '2025-03-15', 'March 2025'],
      ['ArrowDown', '2025-03-22', 'March 2025'],
      ['Home', '2025-03-17', 'March 2025'],
      ['End', '2025-03-23', 'March 2025'],
      ['ArrowUp', '2025-03-16', 'March 2025'],
      ['ArrowDown', '2025-03-23', 'March 2025'],
      ['ArrowDown', '2025-03-30', 'March 2025'],
      ['ArrowDown', '2025-04-06', 'April 2025'],
      ['PageUp', '2025-03-06', 'March 2025'],
      ['PageDown', '2025-04-06', 'April 2025'],
      ['ArrowLeft', '2025-04-05', 'April 2025'],
    ];
    for (const [key, date, period] of steps) {
      await page.keyboard.press(key);
      expect(await focused(page), key).toMatchObject({ date, action: 'cell' });
      expect(await title(page), key).toBe(period);
    }
    // The anchor followed: the mini month marks the focused day.
    expect(await page.getAttribute('.md.sel', 'data-date')).toBe('2025-04-05');

    // PageDown from 31 March lands on the last day of April.
    await page.keyboard.press('PageUp');
    await page.keyboard.press('End'); // Sunday 9 March
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    expect((await focused(page)).date).toBe('2025-03-31');
    await page.keyboard.press('PageDown');
    expect((await focused(page)).date).toBe('2025-04-30');

    // Outside the grid the arrows still turn the period, as before.
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.keyboard.press('ArrowRight');
    expect(await title(page)).toBe('May 2025');
    await app.close();
  });

  it('creates, opens, edits, deletes and undoes an event without the pointer', async () => {
    const app = await openApp({ now });
    const { page } = app;
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowRight'); // Saturday 15 March

    // Enter on a day opens a new event there; Enter in the title saves it.
    await page.keyboard.press('Enter');
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    expect(await page.inputValue('#evForm [name=date]')).toBe('2025-03-15');
    await page.keyboard.type('Dentist');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect((await storedEvents(page)).map((e: { title: string; date: string }) => [e.title, e.date])).toEqual([['Dentist', '2025-03-15']]);
    // The focus is back on the day it came from, in the rebuilt grid.
    await page.waitForFunction(() => (document.activeElement as HTMLElement)?.dataset.date === '2025-03-15');
    expect(await focused(page)).toMatchObject({ action: 'cell', date: '2025-03-15' });

    // Tab reaches the focused day's event; Enter shows its details, with the focus on Edit; Enter opens it.
    await page.keyboard.press('Tab');
    expect(await focused(page)).toMatchObject({ action: 'edit', date: '2025-03-15' });
    await page.keyboard.press('Enter');
    await page.waitForSelector('#evPop:popover-open');
    expect(await focused(page)).toMatchObject({ action: 'open', date: '2025-03-15' });
    await page.keyboard.press('Enter');
    expect(await page.inputValue('#evForm [name=title]')).toBe('Dentist');

    // The dialog keeps the focus: a full round of Tab never leaves it.
    for (let i = 0; i < 25; i++) {
      await page.keyboard.press('Tab');
      expect((await focused(page)).inDialog).toBe(true);
    }
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Shift+Tab');
      expect((await focused(page)).inDialog).toBe(true);
    }

    // Edit the title and save; the focus returns to the chip.
    await page.focus('#evForm [name=title]');
    await page.keyboard.press('End');
    await page.keyboard.type(' at 9');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (document.activeElement as HTMLElement)?.dataset.action === 'edit');
    expect((await storedEvents(page))[0].title).toBe('Dentist at 9');

    // Open again and delete with the Delete button, reached by Tab.
    await page.keyboard.press('Enter');
    await tabTo(page, (f) => f.text === 'Delete');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect(await storedEvents(page)).toEqual([]);
    // The chip is gone: its day takes the focus.
    await page.waitForFunction(() => (document.activeElement as HTMLElement)?.dataset.date === '2025-03-15');

    // Ctrl+Z presses the toast's Undo.
    await page.keyboard.press('Control+z');
    expect((await storedEvents(page)).map((e: { title: string }) => e.title)).toEqual(['Dentist at 9']);
    await app.close();
  });

  it('switches views and moves through the time grid by half hours and days', async () => {
    const app = await openApp({ now });
    const { page } = app;
    await page.keyboard.press('w');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter'); // the skip link
    expect(await focused(page)).toMatchObject({ cls: 'hc slot', date: '2025-03-14' });
    expect(await page.$$eval('.tg .slot', (s) => s.length)).toBe(1);

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowLeft');
    expect(await focused(page)).toMatchObject({ cls: 'hc slot', date: '2025-03-13' });
    expect(await page.getAttribute('.slot', 'aria-label')).toBe('Thursday, March 13, 2025, New event at 10:00');

    // Across the week's end the view turns to the next week; PageUp comes back.
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowRight');
    expect(await focused(page)).toMatchObject({ cls: 'hc slot', date: '2025-03-17' });
    expect(await title(page)).toBe('17 – 23, March 2025');
    await page.keyboard.press('PageUp');
    expect(await focused(page)).toMatchObject({ cls: 'hc slot', date: '2025-03-10' });

    // Enter proposes the slot's time; Escape closes and gives the focus back to the slot.
    await page.keyboard.press('Enter');
    expect(await page.inputValue('#evForm [name=date]')).toBe('2025-03-10');
    expect(await page.inputValue('#evForm [name=start]')).toBe('10:00');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.classList.contains('slot'));

    // Letters still switch views while the grid has the focus; the new view's stop takes it.
    await page.keyboard.press('d');
    expect(await page.getAttribute('#views .on', 'aria-pressed')).toBe('true');
    expect(await focused(page)).toMatchObject({ cls: 'hc slot', date: '2025-03-10' });
    await page.keyboard.press('ArrowRight');
    expect(await title(page)).toContain('Tuesday, March 11, 2025');
    await app.close();
  });

  it('walks the agenda and the upcoming list as one Tab stop each, with the arrows inside', async () => {
    const make = (id: string, date: string, start: string) =>
      ({ id, title: 'Item ' + id, loc: '', desc: '', date, allDay: false, start, end: '', color: '#1a73e8', repeat: 'none', remind: -1 });
    const events = [make('a', '2025-03-14', '11:00'), make('b', '2025-03-14', '15:00'), make('c', '2025-03-15', '09:00'), make('d', '2025-03-17', '09:00')];
    const app = await openApp({ now, viewport: { width: 1200, height: 800 }, storage: { 'cal.events': JSON.stringify(events) } });
    const { page } = app;
    // From the start without the skip link (with it, two presses): each control of the header
    // and of the side panel once, then the grid; no mini-month day or upcoming row one by one.
    const stops: string[] = [];
    await tabTo(page, (f) => (stops.push(f.action || f.text), f.action === 'cell'));
    expect(stops.length, stops.join(' | ')).toBeLessThanOrEqual(14);
    expect(stops.filter((s) => s === 'edit')).toHaveLength(1); // the upcoming list: one stop
    expect(stops.filter((s) => s === 'mday')).toHaveLength(1);
    expect(stops.filter((s) => s === 'view')).toHaveLength(1); // the view switch: one stop

    // The view switch: the arrows move between its buttons (round the ends), Enter picks one, and
    // the picked view is the switch's stop from then on.
    await tabTo(page, (f) => f.action === 'view', 20, 'Shift+Tab');
    expect((await focused(page)).text).toBe('Month');
    const walked: string[] = [];
    for (const key of ['ArrowRight', 'ArrowRight', 'End', 'ArrowRight', 'ArrowLeft']) {
      await page.keyboard.press(key);
      walked.push((await focused(page)).text);
    }
    expect(walked).toEqual(['Week', 'Day', 'Agenda', 'Month', 'Agenda']);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    expect(await page.getAttribute('#views .on', 'data-v')).toBe('day');
    expect(await page.$$eval('#views button', (b) => b.map((x) => x.tabIndex))).toEqual([-1, -1, 0, -1]);
    await page.keyboard.press('m');
    await tabTo(page, (f) => f.action === 'cell');

    // The new view's stop takes the focus from the grid: the agenda's first row.
    await page.keyboard.press('a');
    const row = async () => (await focused(page)).text;
    expect(await row()).toContain('Item a');
    const path: string[] = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'Home', 'End']) {
      await page.keyboard.press(key);
      path.push((await row()).replace(/^.*Item /, ''));
    }
    expect(path).toEqual(['b', 'c', 'd', 'd', 'c', 'a', 'd']);
    // The row last reached is the list's one stop: Tab leaves the list, Shift+Tab comes back to it.
    expect(await page.$$eval('#view [data-rows] button[tabindex="0"]', (b) => b.length)).toBe(1);
    await page.keyboard.press('Tab');
    expect((await focused(page)).inView).toBe(false);
    await page.keyboard.press('Shift+Tab');
    expect(await row()).toContain('Item d');
    // Enter opens the details; Escape brings the focus back to the row.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#evPop:popover-open');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => (document.activeElement as HTMLElement)?.dataset.id === 'd');
    await app.close();
  });

  it('picks a day in the mini month and changes a setting from the keyboard', async () => {
    const app = await openApp({ now });
    const { page } = app;
    const presses = await tabTo(page, (f) => f.action === 'mday');
    expect((await focused(page)).date).toBe('2025-03-14');
    // The mini month is one stop: the next Tab leaves it.
    await page.keyboard.press('Tab');
    expect((await focused(page)).action).not.toBe('mday');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect((await focused(page)).date).toBe('2025-04-04');
    expect(await title(page)).toBe('April 2025');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    expect(await page.getAttribute('.md.sel', 'data-date')).toBe('2025-04-03');
    expect(await focused(page)).toMatchObject({ action: 'mday', date: '2025-04-03' });
    expect(presses).toBeGreaterThan(2);

    // Settings: reach the button, choose Sunday, close with Escape; the focus comes back.
    await tabTo(page, (f) => f.action === 'settings', 40, 'Shift+Tab');
    await page.keyboard.press('Enter');
    await tabTo(page, (f) => f.text === 'Sunday');
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('cal.settings')!).weekStart)).toBe(0);
    expect((await focused(page)).text).toBe('Sunday');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => (document.activeElement as HTMLElement)?.dataset.action === 'settings');
    expect(await page.textContent('.month .dow span')).toBe('Sun');
    await app.close();
  });
});
