import { afterAll, describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const shots = resolve(__dirname, '../../../build/test-results/page-shots');
// Monday 1 September 2025; 2 September is National Day.
const now = new Date(2025, 8, 1, 10);
const settingsWith = (s: Record<string, unknown>) => ({ 'cal.settings': JSON.stringify({ weekStart: 1, ...s }) });

const active = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLElement;
    return { cls: a.className, date: a.dataset.date ?? '', value: (a as HTMLInputElement).value ?? '' };
  });
const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('cal.events') ?? '[]'));
const toasts = (page: Page) => page.$$eval('#toasts .toast span', (s) => s.map((x) => x.textContent));

describe('date and time fields', { timeout: 90_000 }, () => {
  it('Vietnamese, 24-hour, Monday start: typed dates, a picker from the keyboard, clear errors', async () => {
    const app = await openApp({ now, storage: settingsWith({ lang: 'vi', timeFmt: '24' }) });
    const { page } = app;
    await page.keyboard.press('n');
    // The fields read in the app's format, whatever the browser's locale (en-US here).
    expect(await page.inputValue('[name=date] + .df-text')).toBe('01/09/2025');
    expect(await page.inputValue('[name=start] + .df-text')).toBe('11:00');
    expect(await page.getAttribute('[name=date] + .df-text', 'aria-label')).toBe('Ngày (DD/MM/YYYY)');

    await page.keyboard.type('Họp');
    await page.keyboard.press('Tab'); // location
    await page.keyboard.press('Tab'); // date
    expect((await active(page)).cls).toBe('df-text');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('31/02/2025');
    await page.keyboard.press('Enter');
    expect(await toasts(page)).toContain('Hãy nhập ngày theo dạng DD/MM/YYYY');
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    expect((await active(page)).cls).toBe('df-text');

    // The picker: weeks from Monday, today and the holiday marked, lunar days shown.
    await page.keyboard.press('Control+a');
    await page.keyboard.type('2.9.2025');
    await page.keyboard.press('Tab');
    expect(await page.getAttribute('.df-btn', 'aria-label')).toBe('Chọn ngày');
    await page.keyboard.press('Enter');
    expect(await active(page)).toMatchObject({ cls: 'dp-d sel hol', date: '2025-09-02' });
    const grid = await page.$eval('.dp', (p) => ({
      first: (p.querySelector('.dp-d') as HTMLElement).dataset.date,
      today: (p.querySelector('.dp-d.today') as HTMLElement).dataset.date,
      hol: (p.querySelector('.dp-d.hol') as HTMLElement).title,
      name: p.querySelector('.dp-d.sel')!.getAttribute('aria-label'),
      lunar: p.querySelector('.dp-d.sel small')!.textContent,
    }));
    expect(grid).toEqual({
      first: '2025-09-01',
      today: '2025-09-01',
      hol: 'Quốc khánh',
      name: expect.stringMatching(/2025, Âm lịch ngày 11 tháng 7 năm Ất Tỵ, Quốc khánh$/),
      lunar: '11',
    });
    await mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: resolve(shots, 'date-entry-vi-24h-monday.png') });

    // Escape closes the picker only; arrows move by day and week, across the month.
    await page.keyboard.press('Escape');
    expect(await page.$$('.dp')).toHaveLength(0);
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    expect((await active(page)).cls).toBe('df-text');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight']) await page.keyboard.press(key);
    expect((await active(page)).date).toBe('2025-10-01');
    expect(await page.textContent('.dp-h b')).toBe('Tháng 10 năm 2025');
    await page.keyboard.press('Enter');
    expect(await page.$$('.dp')).toHaveLength(0);
    expect(await active(page)).toMatchObject({ cls: 'df-text', value: '01/10/2025' });

    // The list of times: Down opens it from the field, which keeps the focus; the arrows and
    // pages move its highlight, Enter takes it, Escape closes the list and not the dialog.
    await page.focus('[name=start] + .df-text');
    await page.keyboard.press('ArrowDown');
    const list = () =>
      page.evaluate(() => {
        const f = document.querySelector('[name=start] + .df-text')!;
        const on = document.getElementById(f.getAttribute('aria-activedescendant') ?? '');
        return { expanded: f.getAttribute('aria-expanded'), active: on?.textContent ?? null, selected: on?.getAttribute('aria-selected') ?? null, focus: document.activeElement === f };
      });
    expect(await list()).toEqual({ expanded: 'true', active: '11:00', selected: 'true', focus: true });
    expect(await page.$$eval('#dfTimes [role=option]', (o) => [o.length, o[0].textContent, o[27].textContent])).toEqual([48, '00:00', '13:30']);
    for (const key of ['ArrowDown', 'PageDown', 'ArrowUp']) await page.keyboard.press(key);
    expect(await list()).toMatchObject({ active: '13:00', focus: true });
    await page.keyboard.press('Enter');
    expect(await list()).toMatchObject({ expanded: 'false', active: null });
    expect(await page.inputValue('[name=start]')).toBe('13:00');
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('7');
    expect(await list()).toMatchObject({ active: '07:00' });
    await page.keyboard.press('Escape');
    expect(await list()).toMatchObject({ expanded: 'false' });
    expect(await page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open)).toBe(true);

    // Times: typed loosely, stored as HH:MM; an unreadable one is named with its format.
    await page.fill('[name=start] + .df-text', '7h30');
    await page.fill('[name=end] + .df-text', '25:00');
    await page.keyboard.press('Enter');
    expect(await toasts(page)).toContain('Hãy nhập giờ theo dạng HH:MM');
    await page.fill('[name=end] + .df-text', '0815');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect(await stored(page)).toMatchObject([{ title: 'Họp', date: '2025-10-01', start: '07:30', end: '08:15' }]);
    // The end before the start is still refused by the editor's own check, now on 08:15 vs 07:30 it passes.
    await app.close();
  });

  it('English, 12-hour: times read and typed with AM and PM; stored values unchanged', async () => {
    const app = await openApp({
      now,
      storage: {
        ...settingsWith({ lang: 'en', timeFmt: '12' }),
        'cal.events': JSON.stringify([
          { id: 'e1', title: 'Lunch', loc: '', desc: '', date: '2025-09-03', allDay: false, start: '12:30', end: '13:15', color: '#1a73e8', repeat: 'none', remind: -1 },
        ]),
      },
    });
    const { page } = app;
    await page.dblclick('.chip');
    expect(await page.inputValue('[name=date] + .df-text')).toBe('09/03/2025');
    expect(await page.inputValue('[name=start] + .df-text')).toBe('12:30 PM');
    expect(await page.inputValue('[name=end] + .df-text')).toBe('1:15 PM');
    expect(await page.inputValue('[name=start]')).toBe('12:30');

    // The list speaks the 12-hour clock too, and a click on a time takes it.
    await page.click('[name=end] ~ .df-btn');
    expect(await page.$$eval('#dfTimes [role=option]', (o) => [o[0].textContent, o[25].textContent])).toEqual(['12:00 AM', '12:30 PM']);
    expect(await page.textContent('#dfTimes .on')).toBe('1:00 PM');
    await page.click('#dfTimes [data-t="14:30"]');
    expect(await page.inputValue('[name=end]')).toBe('14:30');
    expect(await page.inputValue('[name=end] + .df-text')).toBe('2:30 PM');
    expect(await page.$$('#dfTimes')).toHaveLength(0);

    const cases: [string, string | undefined][] = [
      ['2:45 pm', '14:45'],
      ['12 am', '00:00'],
      ['9', '09:00'],
      ['13:05', '13:05'],
      ['13 pm', undefined],
      ['9:75', undefined],
    ];
    for (const [typed, want] of cases) {
      await page.fill('[name=end] + .df-text', typed);
      const got = await page.evaluate(() => ({
        invalid: document.querySelector('[name=end] + .df-text')!.hasAttribute('aria-invalid'),
        value: (document.querySelector('[name=end]') as HTMLInputElement).value,
      }));
      expect(got.invalid, typed).toBe(want === undefined);
      if (want) expect(got.value, typed).toBe(want);
    }
    await page.fill('[name=end] + .df-text', '3 pm');
    await page.fill('[name=date] + .df-text', '9/4/2025');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect(await stored(page)).toMatchObject([{ id: 'e1', date: '2025-09-04', start: '12:30', end: '15:00' }]);
    await app.close();
  });
});
