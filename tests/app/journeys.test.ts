// What a user does in the real window, through real clicks and key presses where WebDriver can make them.
import { describe, expect, it } from 'vitest';
import { AppSession, By, driverMissing, freshProfiles, Key } from './harness';
import { click, keyOf, openEvent, pad, record, seedEvents, showView, shownAs, storedEvents, type, waitStored, waitToast } from './ui';

describe.skipIf(driverMissing)('journeys in the real window', () => {
  const fresh = freshProfiles();

  it('create with N, see it in every view, edit it, drag it in the week view, delete and undo', async () => {
    // Wednesday 5 March 2031, 10:20: N proposes the next full hour of today, 11:00 to 12:00.
    const app = await AppSession.start(fresh(), { now: '2031-03-05T10:20:00' });
    const today = '2031-03-05';

    // N opens the event dialog on today with the title field focused.
    await app.pressKeys('n');
    await app.waitFor(`document.getElementById('evDlg').open`);
    expect(await app.exec(`return document.activeElement?.name`)).toBe('title');
    await app.driver.switchTo().activeElement().sendKeys('Dentist');
    await type(app, '#evForm [name=loc]', 'Room 4');
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Event saved');
    expect(await app.exec(`return document.getElementById('evDlg').open`)).toBe(false);

    const [created, ...others] = await storedEvents(app);
    expect(others).toEqual([]);
    expect(created).toMatchObject({ title: 'Dentist', loc: 'Room 4', date: today, allDay: false, start: '11:00', end: '12:00' });

    for (const view of ['month', 'week', 'day', 'agenda'] as const) {
      await showView(app, view);
      const shown = await shownAs(app, created.id);
      expect(shown.length, `shown in the ${view} view`).toBe(1);
      expect(shown[0]).toContain('Dentist');
    }
    await app.screenshot('journey-agenda');

    // Edit from the month view's chip, through its details.
    await showView(app, 'month');
    await openEvent(app, `#view .chip[data-id="${created.id}"]`);
    expect(await app.exec(`return document.querySelector('#evForm [name=title]').value`)).toBe('Dentist');
    await type(app, '#evForm [name=title]', 'Dentist check-up');
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Event saved');
    expect((await storedEvents(app))[0]).toMatchObject({ id: created.id, title: 'Dentist check-up', date: today });
    expect((await shownAs(app, created.id))[0]).toContain('Dentist check-up');

    // Drag the block to Thursday at 10:00 with the real X pointer: WebKitWebDriver's pointer actions
    // start no HTML5 drag in WebKitGTK. Both hours sit mid-window, far from the grid's edges.
    await showView(app, 'week');
    const plan = await app.exec<{ from: { x: number; y: number }; at: { x: number; y: number } }>(
      `const block = document.querySelector('#view .ev[data-id="' + arguments[0] + '"]');
       block.scrollIntoView({ block: 'center' });
       const target = document.querySelector('#view .col[data-date="2031-03-06"]');
       const b = block.getBoundingClientRect();
       const t = target.getBoundingClientRect();
       // The new start is read from where the pointer is in the column: 10:05 rounds to 10:00.
       return { from: { x: b.left + b.width / 2, y: b.top + 8 }, at: { x: t.left + t.width / 2, y: t.top + 10 * 52 + (5 * 52) / 60 } };`,
      created.id,
    );
    await app.dragWithPointer(plan.from, plan.at);
    await waitStored(app, (e) => e[0]?.date === '2031-03-06', 'the drop to be stored', 10000);
    const afterMove = (await storedEvents(app))[0];
    expect(afterMove).toMatchObject({ id: created.id, date: '2031-03-06', start: '10:00', end: '11:00' });
    await waitToast(app, 'Event moved');
    expect(await shownAs(app, created.id)).toHaveLength(1);
    await app.screenshot('journey-week-moved');

    // Delete from the dialog (opened from the block's details), then Undo from the toast.
    await openEvent(app, `#view .ev[data-id="${created.id}"]`);
    await click(app, '#evForm [data-action="del"]');
    await waitToast(app, 'Event deleted');
    expect(await storedEvents(app)).toEqual([]);
    expect(await shownAs(app, created.id)).toEqual([]);
    await app.clickToastAction('Event deleted');
    await waitStored(app, (e) => e.length === 1, 'the undone deletion to be stored');
    expect(await storedEvents(app)).toEqual([afterMove]);
    expect(await shownAs(app, created.id)).toHaveLength(1);
    await app.quit();
  });

  it('search finds events by any word and opens the chosen one', async () => {
    const app = await AppSession.start(fresh());
    await seedEvents(app, [
      record({ id: 'e1', title: 'Team lunch', loc: 'Office', date: '2031-03-04', start: '12:00', end: '13:00' }),
      record({ id: 'e2', title: 'Dentist', desc: 'bring lunch money', date: '2031-02-01' }),
      record({ id: 'e3', title: 'Gym', date: '2031-01-05', allDay: true, start: '', end: '' }),
    ]);

    await click(app, '#q');
    await app.driver.findElement(By.css('#q')).sendKeys('LUNCH');
    await app.waitFor(`!document.getElementById('results').hidden`);
    // Earliest first: the description match of February comes before the title match of March.
    expect(await app.exec(`return [...document.querySelectorAll('#results .res b')].map((b) => b.textContent)`)).toEqual([
      'Dentist',
      'Team lunch',
    ]);
    await openEvent(app, '#results .res[data-id="e1"]');
    expect(await app.exec(`return [document.querySelector('#evForm').dataset.id, document.querySelector('#evForm [name=title]').value, document.getElementById('results').hidden]`)).toEqual([
      'e1',
      'Team lunch',
      true,
    ]);

    // Escape closes the dialog; a word nobody wrote says so.
    await app.pressKeys(Key.ESCAPE);
    await app.waitFor(`!document.getElementById('evDlg').open`);
    await type(app, '#q', 'zebra');
    await app.waitFor(`document.querySelector('#results p')?.textContent === 'No events found'`);
    await app.quit();
  });

  it('settings chosen in the dialog are all there after a restart', async () => {
    const profile = fresh();
    // Both runs on the same day, so the week shown is the same.
    const now = '2031-03-05T10:20:00';
    const first = await AppSession.start(profile, { now });
    await click(first, '[data-action="settings"]');
    await first.waitFor(`document.getElementById('setDlg').open`);
    for (const [k, v] of [
      ['theme', 'dark'],
      ['seed', '#006a6a'],
      ['weekStart', '0'],
      ['timeFmt', '12'],
      ['lang', 'vi'],
    ]) {
      await click(first, `#setDlg [data-k="${k}"][data-v="${v}"]`);
    }
    await click(first, '#setDlg [data-set="weekNums"] + i');
    await first.waitFor(`document.querySelector('#setDlg [data-set="weekNums"]').checked`);
    await first.pressKeys(Key.ESCAPE);
    await showView(first, 'week');
    const before = await first.storedJson<Record<string, unknown>>('cal.settings');
    expect(before).toMatchObject({ theme: 'dark', seed: '#006a6a', weekStart: 0, timeFmt: '12', lang: 'vi', weekNums: true, view: 'week' });
    const look = `return {
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme,
      primary: getComputedStyle(document.documentElement).getPropertyValue('--primary').trim(),
      surface: getComputedStyle(document.documentElement).getPropertyValue('--surface').trim(),
      scheme: getComputedStyle(document.documentElement).colorScheme,
      today: document.querySelector('[data-action="today"]').textContent,
      view: document.querySelector('#views .on').dataset.v,
      firstDay: document.querySelector('#view .th small').textContent,
      week: document.querySelector('#view .wkn').textContent,
      hour: document.querySelector('#view .tg-t span').textContent,
    };`;
    const shown = await first.exec<Record<string, string>>(look);
    await first.screenshot('settings-before-restart');
    await first.quit();

    const second = await AppSession.start(profile, { now });
    expect(await second.storedJson('cal.settings')).toEqual(before);
    const after = await second.exec<Record<string, string>>(look);
    expect(after).toEqual(shown);
    expect(after).toMatchObject({ lang: 'vi', theme: 'dark', today: 'Hôm nay', view: 'week' });
    // Sunday first, in Vietnamese as this engine writes it; week numbers on; 12-hour times.
    expect(after.firstDay).toBe(await second.exec(`return new Intl.DateTimeFormat('vi-VN', { weekday: 'short' }).format(new Date(2024, 0, 7))`));
    expect(after.week).toMatch(/\d/);
    expect(after.hour).toMatch(/^1:00 AM$/);
    await second.screenshot('settings-after-restart');
    await second.quit();
  });
});
