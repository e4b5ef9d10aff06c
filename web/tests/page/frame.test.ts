import { afterAll, describe, expect, it } from 'vitest';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

describe('frame', () => {
  it.each([
    ['en', 'Today', 'Search events', 'Month', 'Create', 'March 2025'],
    ['vi', 'Hôm nay', 'Tìm sự kiện', 'Tháng', 'Tạo sự kiện', 'Tháng 3 năm 2025'],
  ])('stands in %s', async (lang, today, search, month, create, title) => {
    const app = await openApp({ storage: { 'cal.settings': JSON.stringify({ lang }) }, now: new Date(2025, 2, 14, 10) });
    const { page } = app;
    expect(await page.getAttribute('html', 'lang')).toBe(lang);
    expect(await page.textContent('[data-action=today]')).toBe(today);
    expect(await page.getAttribute('#q', 'placeholder')).toBe(search);
    expect(await page.textContent('#views [data-v=month]')).toBe(month);
    expect(await page.textContent('.fab span')).toBe(create);
    expect(await page.textContent('#title')).toBe(title);
    expect(await page.$$eval('body > *', (els) => els.map((e) => e.tagName + '#' + e.id))).toEqual([
      'DIV#app',
      'DIV#toasts',
      'DIALOG#evDlg',
      'DIALOG#setDlg',
      'DIV#evPop',
      'DIALOG#scopeDlg',
    ]);
    expect(await page.$$eval('#app svg', (s) => s.length)).toBeGreaterThanOrEqual(7);
    await app.close();
  });

  it('moves the title with previous, next and today', async () => {
    const app = await openApp({ now: new Date(2025, 2, 14, 10) });
    const { page } = app;
    const title = () => page.textContent('#title');
    await page.click('[data-action=prev]');
    expect(await title()).toBe('February 2025');
    await page.click('[data-action=next]');
    await page.click('[data-action=next]');
    expect(await title()).toBe('April 2025');
    await page.click('#views [data-v=week]');
    expect(await title()).toBe('Mar 31 – Apr 6, 2025');
    await page.click('[data-action=today]');
    expect(await title()).toBe('10 – 16, March 2025');
    await page.click('#views [data-v=day]');
    expect(await title()).toMatch(/^Friday, March 14, 2025/);
    await app.close();
  });

  it('back in sight, draws the view again only when the day has changed meanwhile', async () => {
    const app = await openApp({ now: new Date(2025, 2, 14, 23, 59, 30) });
    const { page } = app;
    const seen = () =>
      page.evaluate(() => {
        document.dispatchEvent(new Event('visibilitychange'));
        const month = document.querySelector<HTMLElement>('#view .month')!;
        const kept = month.dataset.mark === 'before';
        month.dataset.mark = 'before';
        return [kept, document.querySelector<HTMLElement>('#view .cell.today')?.dataset.date];
      });
    await seen();
    expect(await seen()).toEqual([true, '2025-03-14']);
    await page.clock.fastForward(60_000);
    expect(await seen()).toEqual([false, '2025-03-15']);
    await app.close();
  });
});
