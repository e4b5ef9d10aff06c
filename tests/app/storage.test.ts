// Storage the app cannot read: it starts on the defaults, leaves the stored text alone until
// the user changes something, and never breaks.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles } from './harness';
import { click, showView, storedEvents, waitToast } from './ui';
import { alive } from './x11.mjs';

const cases: { name: string; events: string; settings: string; defaults: boolean }[] = [
  { name: 'cut-off JSON', events: '[{"id":"x1","title":"half', settings: '{"lang":"vi","theme":', defaults: true },
  { name: 'JSON of the wrong kind', events: '{"events":[]}', settings: '[1,2,3]', defaults: true },
  { name: 'null and a bare string', events: 'null', settings: '"dark"', defaults: true },
  {
    name: 'records and settings of the wrong shapes',
    events:
      '[42,null,"x",[1],{"id":7,"title":{"a":1},"date":"soon","start":99,"allDay":"yes","repeat":"weekly","remind":"5"},' +
      '{"id":"ok","title":"Fine","date":"2031-01-01"}]',
    settings: '{"view":"year","lang":42,"theme":null,"weekStart":"x","seed":"not a colour","winSize":{"w":"big"},"timeFmt":[]}',
    defaults: false,
  },
];

describe.skipIf(driverMissing)('corrupt storage', () => {
  const fresh = freshProfiles();

  it.each(cases)('$name: the app starts, shows the defaults and keeps the text until the next change', async (c) => {
    const profile = fresh();
    const seeding = await AppSession.start(profile);
    await seeding.exec(`localStorage.setItem('cal.events', arguments[0]); localStorage.setItem('cal.settings', arguments[1]);`, c.events, c.settings);
    await seeding.quit();
    // As before the event database: the next start takes the stored list over.
    for (const suffix of ['', '-wal', '-shm']) rmSync(join(profile.dataDir, 'events.sqlite' + suffix), { force: true });

    const app = await AppSession.start(profile, { now: '2031-03-05T10:20:00' });
    const look = await app.exec<Record<string, unknown>>(`return {
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme,
      title: document.getElementById('title').textContent,
      view: document.querySelector('#views .on')?.dataset.v,
      chips: document.querySelectorAll('#view [data-id]').length,
      cells: document.querySelectorAll('#view .cell').length,
      shown: document.visibilityState,
    }`);
    expect(look).toMatchObject({ lang: 'en', title: 'March 2031', view: 'month', cells: 42, shown: 'visible' });
    if (c.defaults) expect(look).toMatchObject({ theme: 'light', chips: 0 });
    await app.screenshot(`corrupt-${c.name.replace(/\W+/g, '-')}`);
    expect(await app.storage()).toEqual({ 'cal.events': c.events, 'cal.settings': c.settings });

    // Every view can be drawn; only now, with the user's change, is the settings text replaced.
    for (const view of ['week', 'day', 'agenda', 'month'] as const) {
      await showView(app, view);
      expect(await app.exec(`return document.getElementById('view').children.length`)).toBeGreaterThan(0);
    }
    const settings = await app.storedJson<Record<string, unknown>>('cal.settings');
    expect(settings).toMatchObject({ view: 'month' });
    expect((await app.storage())['cal.events']).toBe(c.events);

    await click(app, '[data-action="new"]');
    await app.waitFor(`document.getElementById('evDlg').open`);
    await app.driver.switchTo().activeElement().sendKeys('After the damage');
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Event saved');
    const titles = (await storedEvents(app)).map((e) => e.title);
    expect(titles[titles.length - 1]).toBe('After the damage');
    if (c.defaults) expect(titles).toEqual(['After the damage']);
    expect(alive(app.pid)).toBe(true);
    await app.quit();
  });
});
