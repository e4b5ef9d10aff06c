import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const now = new Date(2025, 2, 14, 10);
const currentView = (page: Page) => page.getAttribute('#views .on', 'data-v');
const storedView = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('cal.settings') ?? '{}').view);
const isOpen = (page: Page, id: string) => page.$eval(`#${id}`, (d) => (d as HTMLDialogElement).open);

describe('keyboard', () => {
  it('switches views and moves the period by letter and arrow keys', async () => {
    const app = await openApp({ now });
    const { page } = app;
    for (const [key, view] of [
      ['w', 'week'],
      ['Shift+D', 'day'],
      ['a', 'agenda'],
      ['m', 'month'],
    ]) {
      await page.keyboard.press(key);
      expect(await currentView(page)).toBe(view);
      expect(await storedView(page)).toBe(view);
    }
    await page.keyboard.press('ArrowRight');
    expect(await page.textContent('#title')).toBe('April 2025');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    expect(await page.textContent('#title')).toBe('February 2025');
    await page.keyboard.press('t');
    expect(await page.textContent('#title')).toBe('March 2025');
    await app.close();
  });

  it('ignores letters in a field, in an open dialog and with Ctrl, Alt or Meta, but not Ctrl+K or Escape', async () => {
    const app = await openApp({ now });
    const { page } = app;

    // In the search field: the letter is typed, no view changes.
    await page.focus('#q');
    await page.keyboard.press('w');
    expect(await page.inputValue('#q')).toBe('w');
    expect(await currentView(page)).toBe('month');

    // Escape hides the results and takes the focus from the field; the pending search does not bring them back.
    await page.$eval('#results', (r) => r.removeAttribute('hidden'));
    await page.keyboard.press('Escape');
    await page.clock.runFor(500);
    expect(await page.$eval('#results', (r) => r.hidden)).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id ?? '')).not.toBe('q');

    // Modifier keys block letters.
    for (const key of ['Alt+w', 'Control+d', 'Meta+a']) await page.keyboard.press(key);
    expect(await currentView(page)).toBe('month');

    // Ctrl+K focuses the search field and types nothing.
    await page.keyboard.press('Control+k');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('q');
    expect(await page.inputValue('#q')).toBe('w');
    await page.keyboard.press('Escape');

    // Any open dialog blocks letters, also a non-modal one without focus inside.
    await page.evaluate(() => (document.getElementById('evDlg') as HTMLDialogElement).show());
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('w');
    expect(await currentView(page)).toBe('month');
    await page.evaluate(() => (document.getElementById('evDlg') as HTMLDialogElement).close());

    // In a field of a modal dialog: the letter is typed, Ctrl+K types nothing, Escape closes the dialog.
    await page.click('[data-action=settings]');
    expect(await isOpen(page, 'setDlg')).toBe(true);
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      document.getElementById('setDlg')!.append(input);
      input.focus();
    });
    await page.keyboard.press('w');
    await page.keyboard.press('Control+k');
    expect(await page.inputValue('#probe')).toBe('w');
    expect(await currentView(page)).toBe('month');
    await page.$eval('#results', (r) => r.removeAttribute('hidden'));
    await page.keyboard.press('Escape');
    expect(await isOpen(page, 'setDlg')).toBe(false);
    expect(await page.$eval('#results', (r) => r.hidden)).toBe(true);

    // With the dialog gone, letters work again.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('w');
    expect(await currentView(page)).toBe('week');
    await app.close();
  });

  it('prevents the context menu everywhere, fields included', async () => {
    const app = await openApp({ now });
    const prevented = await app.page.evaluate(() =>
      ['#q', '#title', 'body'].map((sel) => {
        const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector(sel)!.dispatchEvent(ev);
        return ev.defaultPrevented;
      }),
    );
    expect(prevented).toEqual([true, true, true]);
    await app.close();
  });
});

describe('clicks', () => {
  it('closes a dialog from its backdrop and dispatches nothing', async () => {
    const app = await openApp({ now });
    const { page } = app;
    // The menu button lies under the backdrop; a dispatched click would collapse the side panel.
    const menu = (await page.locator('[data-action=menu]').boundingBox())!;
    await page.click('[data-action=settings]');
    expect(await isOpen(page, 'setDlg')).toBe(true);
    await page.evaluate(() => document.querySelectorAll('.ripple').forEach((r) => r.remove()));
    await page.mouse.click(menu.x + menu.width / 2, menu.y + menu.height / 2);
    expect(await isOpen(page, 'setDlg')).toBe(false);
    expect(await page.$eval('#body', (b) => b.classList.contains('collapsed'))).toBe(false);
    expect(await page.$$eval('.ripple', (r) => r.length)).toBe(0);

    // The same for the event dialog, over the next-period arrow.
    const next = (await page.locator('[data-action=next]').boundingBox())!;
    await page.evaluate(() => {
      const dlg = document.getElementById('evDlg') as HTMLDialogElement;
      dlg.innerHTML = '<form method="dialog" style="padding:24px"><p>Probe</p></form>';
      dlg.showModal();
    });
    await page.mouse.click(next.x + next.width / 2, next.y + next.height / 2);
    expect(await isOpen(page, 'evDlg')).toBe(false);
    expect(await page.textContent('#title')).toBe('March 2025');
    await app.close();
  });

  it('keeps a dialog open when a press inside it is released over the backdrop', async () => {
    const app = await openApp({ now });
    const { page } = app;
    await page.evaluate(() => {
      const dlg = document.getElementById('evDlg') as HTMLDialogElement;
      dlg.innerHTML = '<div style="padding:24px"><input id="probe" value="Lunch with the team"></div>';
      dlg.showModal();
    });
    const field = (await page.locator('#probe').boundingBox())!;
    await page.mouse.move(field.x + 10, field.y + field.height / 2);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    expect(await isOpen(page, 'evDlg')).toBe(true);
    // A click inside the dialog leaves it open too.
    await page.click('#probe');
    expect(await isOpen(page, 'evDlg')).toBe(true);
    await app.close();
  });

  it('dispatches the frame actions and draws a ripple on the control', async () => {
    const app = await openApp({ now });
    const { page } = app;
    await page.click('[data-action=menu]');
    expect(await page.$eval('#body', (b) => b.classList.contains('collapsed'))).toBe(true);
    await page.click('[data-action=menu]');
    expect(await page.$eval('#body', (b) => b.classList.contains('collapsed'))).toBe(false);

    const today = page.locator('[data-action=today]');
    const box = (await today.boundingBox())!;
    await today.click();
    const ripple = await page.$eval('[data-action=today] .ripple', (r) => ({
      w: parseFloat((r as HTMLElement).style.width),
      last: r === r.parentElement!.lastElementChild,
    }));
    expect(ripple.w).toBeCloseTo(2 * Math.max(box.width, box.height), 0);
    expect(ripple.last).toBe(true);
    await page.waitForSelector('[data-action=today] .ripple', { state: 'detached' });

    // Actions carried by elements of other parts; injected here so the test does not depend on their markup.
    await page.evaluate(() =>
      document.body.insertAdjacentHTML(
        'beforeend',
        '<button id="a1" data-action="mnext">n</button><button id="a2" data-action="goto" data-date="2025-04-09">g</button>' +
          '<button id="a3" data-action="nosuch">x</button>',
      ),
    );
    await page.click('#a1');
    expect(await page.textContent('#title')).toBe('April 2025');
    await page.click('#a3');
    expect(await page.textContent('#title')).toBe('April 2025');
    await page.click('#a2');
    expect(await currentView(page)).toBe('day');
    expect(await storedView(page)).toBe('day');
    expect(await page.textContent('#title')).toMatch(/^Wednesday, April 9, 2025/);
    await app.close();
  });
});
