// A weekly series in the real window: one occurrence moved, another deleted, all of it there after a restart.
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, Key } from './harness';
import { click, showView, storedEvents, type, waitStored } from './ui';

// Wednesday 5 March 2031, 10:20: the page's clock where the test host can set it. Without that the
// month view is turned to March 2031 by the arrow keys, so the machine's date changes nothing.
const NOW = '2031-03-05T10:20';

/** Shows March 2031 in the month view, whatever month it opened on. */
async function showMarch2031(app: AppSession): Promise<void> {
  await showView(app, 'month');
  // Counted from the month the view opened on.
  const months = await app.exec<number>(`const t = document.querySelector('#view .cell:not(.dim)').dataset.date.split('-').map(Number); return (2031 - t[0]) * 12 + (3 - t[1]);`);
  for (let i = 0; i < Math.abs(months); i++) await app.pressKeys(months > 0 ? Key.ARROW_RIGHT : Key.ARROW_LEFT);
  await app.waitFor(`document.querySelector('#view .cell:not(.dim)').dataset.date === '2031-03-01'`);
}

/** The days on which the month view shows a chip with this title. */
const chipDays = (app: AppSession, title: string) =>
  app.exec<string[]>(
    `return [...document.querySelectorAll('#view .chip')].filter((c) => c.title === arguments[0]).map((c) => c.closest('.cell').dataset.date);`,
    title,
  );

/** Sets a form control's value as the user's typing would, and lets the form hear it. */
const setField = (app: AppSession, name: string, value: string) =>
  app.exec(
    `const f = document.querySelector('#evForm [name="' + arguments[0] + '"]'); f.value = arguments[1]; f.dispatchEvent(new Event('input', { bubbles: true }));`,
    name,
    value,
  );

describe.skipIf(driverMissing)('a weekly series in the real window', () => {
  const fresh = freshProfiles();

  it('make it, move one occurrence, delete another, restart: everything as left', async () => {
    const profile = fresh();
    const app = await AppSession.start(profile, { now: NOW });
    await showMarch2031(app);

    await app.pressKeys('n');
    await app.waitFor(`document.getElementById('evDlg').open`);
    await app.driver.switchTo().activeElement().sendKeys('Piano');
    await setField(app, 'date', '2031-03-03');
    await setField(app, 'start', '17:00');
    await setField(app, 'end', '18:00');
    await setField(app, 'repeat', 'weekly');
    expect(await app.exec(`return document.getElementById('ruleText').textContent`)).toBe(
      await app.exec(`return 'Weekly on ' + new Intl.DateTimeFormat('en-US', { weekday: 'short' }).format(new Date(2031, 2, 3))`),
    );
    await click(app, '#evForm button[type=submit]');
    await app.waitFor(`!document.getElementById('evDlg').open`);
    expect(await chipDays(app, 'Piano')).toEqual(['2031-03-03', '2031-03-10', '2031-03-17', '2031-03-24', '2031-03-31']);
    const [series] = await storedEvents(app);

    // Move the 10th to Wednesday the 12th with the real pointer, for this occurrence only.
    const plan = await app.exec<{ from: { x: number; y: number }; to: { x: number; y: number } }>(
      `const chip = [...document.querySelectorAll('#view .cell[data-date="2031-03-10"] .chip')].find((c) => c.title === 'Piano');
       const cell = document.querySelector('#view .cell[data-date="2031-03-12"]');
       const b = chip.getBoundingClientRect();
       const t = cell.getBoundingClientRect();
       return { from: { x: b.left + b.width / 2, y: b.top + b.height / 2 }, to: { x: t.left + t.width / 2, y: t.bottom - 12 } };`,
    );
    await app.dragWithPointer(plan.from, plan.to);
    await app.waitFor(`document.getElementById('scopeDlg').open`);
    await click(app, '#scopeDlg button[value="this"]');
    await waitStored(app, (events) => events.length === 2, 'the moved occurrence to be stored');
    expect(await chipDays(app, 'Piano')).toEqual(['2031-03-03', '2031-03-12', '2031-03-17', '2031-03-24', '2031-03-31']);

    // Delete the 24th through its details, for this occurrence only.
    const chip24 = `return [...document.querySelectorAll('#view .cell[data-date="2031-03-24"] .chip')].find((c) => c.title === 'Piano')`;
    await app.exec(`${chip24}.click()`);
    await app.waitFor(`document.getElementById('evPop').matches(':popover-open')`);
    await click(app, '#evPop [data-action="del"]');
    await app.waitFor(`document.getElementById('scopeDlg').open`);
    await click(app, '#scopeDlg button[value="this"]');
    await waitStored(app, (events) => (events[0].exdates ?? []).length === 2, 'the deletion to be stored');

    const before = await storedEvents(app);
    expect(before[0]).toEqual({ ...series, exdates: ['2031-03-10', '2031-03-24'] });
    expect(before[1]).toMatchObject({ title: 'Piano', date: '2031-03-12', start: '17:00', end: '18:00', repeat: 'none', series: series.id, orig: '2031-03-10' });
    const shown = await chipDays(app, 'Piano');
    expect(shown).toEqual(['2031-03-03', '2031-03-12', '2031-03-17', '2031-03-31']);
    await app.screenshot('series-before-restart');
    await app.quit();

    const again = await AppSession.start(profile, { now: NOW });
    await showMarch2031(again);
    expect(await storedEvents(again)).toEqual(before);
    expect(await chipDays(again, 'Piano')).toEqual(shown);
    // The moved occurrence still knows its series: its details describe the rule's day as before.
    await type(again, '#q', 'piano');
    await again.waitFor(`document.querySelectorAll('#results .res').length === 2`);
    await again.screenshot('series-after-restart');
    await again.quit();
  });
});
