// The event database in the real window: a change confirmed to the user is on disk, whatever
// happens to the program right after.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles } from './harness';
import { click, openEvent, record, seedEvents, storedEvents, type, waitStored, waitToast } from './ui';
import { sleep, waitUntil } from './x11.mjs';

describe.skipIf(driverMissing)('the event database', () => {
  const fresh = freshProfiles();

  it('keeps every saved event when the whole program is killed 0, 50, 100 or 200 ms after "Event saved"', async () => {
    const profile = fresh();
    const delays = [0, 50, 100, 200, 0, 50, 100, 200];
    const saved: string[] = [];
    let app = await AppSession.start(profile);
    for (const [round, delay] of delays.entries()) {
      const title = `Kept ${round + 1} (${delay} ms)`;
      await click(app, '[data-action="new"]');
      await app.waitFor(`document.getElementById('evDlg').open`);
      await app.driver.switchTo().activeElement().sendKeys(title);
      await click(app, '#evForm button[type=submit]');
      await waitToast(app, 'Event saved');
      await sleep(delay);
      app.killHard();
      await app.dispose();
      saved.push(title);

      app = await AppSession.start(profile);
      expect((await storedEvents(app)).map((e) => e.title)).toEqual(saved);
    }
    await app.quit();
  }, 600000);

  it('sets a damaged database file aside, says so, starts a new one and offers the newest backup', async () => {
    const profile = fresh();
    mkdirSync(join(profile.dataDir, 'backups'), { recursive: true });
    const backup = (title: string) => JSON.stringify({ app: 'veloria-calendar', version: 1, events: [record({ id: 'kept', title, date: '2026-12-01' })] }, null, 2);
    writeFileSync(join(profile.dataDir, 'backups', 'backup-20261201T080000000Z-1.json'), backup('Older'));
    writeFileSync(join(profile.dataDir, 'backups', 'backup-20261202T080000000Z-1.json'), backup('Newest'));
    const garbage = 'not a database '.repeat(500);
    writeFileSync(join(profile.dataDir, 'events.sqlite'), garbage);
    const app = await AppSession.start(profile);
    await waitToast(app, 'The event database was damaged. It was set aside as events.corrupt-1.sqlite and a new one started.', 10000);
    expect(readFileSync(join(profile.dataDir, 'events.corrupt-1.sqlite'), 'utf8')).toBe(garbage);
    expect(existsSync(join(profile.dataDir, 'events.sqlite'))).toBe(true);
    expect(await storedEvents(app)).toEqual([]);
    await app.clickToastAction('The event database was damaged. It was set aside as events.corrupt-1.sqlite and a new one started.');
    await waitToast(app, 'Restored 1 events from the backup');
    expect((await storedEvents(app)).map((e) => e.title)).toEqual(['Newest']);
    await app.quit();
  });

  it('lists the backups in Settings, and restores one after a confirmation, with Undo', async () => {
    const profile = fresh();
    const folder = join(profile.dataDir, 'backups');
    // Which backups hold exactly these ids (an automatic one may come at any time after a change).
    const holding = (ids: string) =>
      (existsSync(folder) ? readdirSync(folder) : []).filter(
        (f) => JSON.parse(readFileSync(join(folder, f), 'utf8')).events.map((e: { id: string }) => e.id).join() === ids,
      );
    const app = await AppSession.start(profile);
    await seedEvents(app, [record({ id: 'a', title: 'Alpha', date: '2026-12-01' }), record({ id: 'b', title: 'Beta', date: '2026-12-02' })]);
    await click(app, '[data-action="settings"]');
    await app.waitFor(`document.querySelector('#dataStore .db-path')?.textContent === ${JSON.stringify(join(profile.dataDir, 'events.sqlite'))}`);
    await click(app, '[data-action="backupNow"]');
    await app.waitFor(`[...document.querySelectorAll('#toasts .toast span')].some((s) => ['Backup made', 'The newest backup already holds these events'].includes(s.textContent))`);
    expect(holding('a,b')).toHaveLength(1);
    await app.waitFor(`document.querySelector('#dataStore .bk small')?.textContent === '2 events'`);
    const backupOfTwo = await app.exec<string>(`return document.querySelector('#dataStore [data-action="askRestore"]').dataset.id`);
    expect(holding('a,b')).toEqual([backupOfTwo]);

    await seedEvents(app, [record({ id: 'c', title: 'Gamma', date: '2026-12-03' })]);
    await click(app, '[data-action="settings"]');
    const ask = `#dataStore [data-action="askRestore"][data-id="${backupOfTwo}"]`;
    await app.waitFor(`!!document.querySelector('${ask}')`);
    await click(app, ask);
    await app.waitFor(`!!document.querySelector('#dataStore .bk.confirm')`);
    expect(await app.exec(`return document.querySelector('#dataStore .bk.confirm span').textContent`)).toBe(
      'Replace all 1 current events with the 2 events of this backup? The current events are backed up first.',
    );
    await app.screenshot('data-restore-confirm');
    expect((await storedEvents(app)).map((e) => e.id)).toEqual(['c']); // nothing before the confirmation
    await click(app, '#dataStore [data-action="restoreBackup"]');
    const restored = 'Restored 2 events from the backup';
    await waitToast(app, restored);
    // The toast leaves after a few seconds: its Undo is pressed at once, what it undid is checked after.
    // The settings dialog is still open: a pointer click where the toast's Undo is drawn.
    const [x, y] = await app.exec<number[]>(
      `const t = [...document.querySelectorAll('#toasts .toast:not(.out)')].find((t) => t.querySelector('span').textContent === arguments[0]);
       const b = t.querySelector('button').getBoundingClientRect(); return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];`,
      restored,
    );
    const afterRestore = (await storedEvents(app)).map((e) => e.id);
    await app.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
    expect(afterRestore).toEqual(['a', 'b']);
    await waitStored(app, (list) => list.map((e) => e.id).join() === 'c', 'the list before the restore');
    // The list it replaced was kept as a backup.
    expect(holding('c')).toHaveLength(1);
    await app.screenshot('data-restore-undone');
    await app.quit();
  });

  it('says once that an automatic backup failed, and shows it in Settings → Data in both languages', async () => {
    const profile = fresh();
    // A file where the backup folder goes: no backup can be written.
    mkdirSync(profile.dataDir, { recursive: true });
    writeFileSync(join(profile.dataDir, 'backups'), 'in the way');
    const app = await AppSession.start(profile);
    await seedEvents(app, [record({ id: 'a', title: 'Alpha', date: '2026-12-01' })]);
    // The automatic backup follows a change after ten quiet seconds.
    const failed = await waitUntil(async () => (await app.invoke<{ failed: unknown }>('backup.list')).failed !== null, 40000, 500);
    expect(failed).toBe(true);
    await click(app, '[data-action="new"]');
    await app.waitFor(`document.getElementById('evDlg').open`);
    await app.driver.switchTo().activeElement().sendKeys('After the failure');
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Event saved');
    await waitToast(app, 'The automatic backup failed. Your events are saved, but no new backup was made.');
    expect((await storedEvents(app)).map((e) => e.title)).toEqual(['Alpha', 'After the failure']);
    for (const [lang, start] of [
      ['en', 'The automatic backup of '],
      ['vi', 'Bản sao lưu tự động lúc '],
    ]) {
      await app.exec(`localStorage.setItem('cal.settings', JSON.stringify({ ...JSON.parse(localStorage.getItem('cal.settings') || '{}'), lang: arguments[0] }))`, lang);
      await app.reload();
      await click(app, '[data-action="settings"]');
      await app.waitFor(`!!document.querySelector('#dataStore .bk-failed')`);
      const text = await app.exec<string>(`const p = document.querySelector('#dataStore .bk-failed'); p.scrollIntoView(); return p.textContent`);
      expect(text.startsWith(start)).toBe(true);
      await app.screenshot(`data-backup-failed-${lang}`);
    }
    await app.quit();
  }, 180000);

  it('draws the days shown first, then has every other event: in search, in other months and in a change', async () => {
    const app = await AppSession.start(fresh());
    const day = (n: number) => app.exec<string>(`const d = new Date(); d.setDate(d.getDate() + arguments[0]); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');`, n);
    const records = [
      record({ id: 'past', title: 'Long ago', date: await day(-800) }),
      record({ id: 'now', title: 'Today here', date: await day(0) }),
      { ...record({ id: 'trip', title: 'Long trip', date: await day(-90), allDay: true, start: '', end: '' }), endDate: await day(3) },
      record({ id: 'weekly', title: 'Weekly since long', date: await day(-1100), repeat: 'weekly' }),
      record({ id: 'soon', title: 'In a while', date: await day(75) }),
      record({ id: 'ahead', title: 'Far ahead', date: await day(400) }),
    ];
    await seedEvents(app, records);
    const shown = () => app.exec<string[]>(`return [...new Set([...document.querySelectorAll('#view [data-id]')].map((e) => e.dataset.id))].sort()`);
    expect(await shown()).toEqual(['now', 'trip', 'weekly']);
    // Searched at once: what is found includes the events of other years.
    await type(app, '#q', 'long');
    await app.waitFor(`document.querySelectorAll('#results .res').length === 3`);
    expect(await app.exec(`return [...document.querySelectorAll('#results .res')].map((b) => b.dataset.id).sort()`)).toEqual(['past', 'trip', 'weekly']);
    // A later month shows its events.
    for (let months = 0; months < 4 && !(await shown()).includes('soon'); months++) await click(app, '[data-action="next"]');
    expect(await shown()).toContain('soon');
    // A record read after the first drawing is changed beside every other record, none of which is lost.
    await type(app, '#q', 'far ahead');
    await app.waitFor(`!!document.querySelector('#results .res[data-id="ahead"]')`);
    await openEvent(app, '#results .res[data-id="ahead"]');
    await type(app, '#evForm [name=title]', 'Far ahead, moved');
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Event saved');
    expect((await storedEvents(app)).map((e) => [e.id, e.title])).toEqual(records.map((r) => [r.id, r.id === 'ahead' ? 'Far ahead, moved' : r.title]));
    await app.quit();
  });

  it('shows the window and the other events when a stored record has a number for its time', async () => {
    const app = await AppSession.start(fresh());
    const today = await app.exec<string>(`const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');`);
    await seedEvents(app, [
      { ...record({ id: 'bad', title: 'Odd time', date: today }), start: 9 },
      { ...record({ id: 'undated', title: 'No date', date: today }), date: 20261214 },
      record({ id: 'ok', title: 'Fine', date: today }),
    ]);
    expect(await app.exec(`return document.visibilityState`)).toBe('visible');
    expect(await app.exec<string[]>(`return [...document.querySelectorAll('#view [data-id]')].map((e) => e.dataset.id)`)).toContain('ok');
    await waitToast(app, '1 stored events could not be read. They are kept but not shown.');
    expect((await storedEvents(app)).map((e) => e.id)).toEqual(['bad', 'undated', 'ok']);
    await app.quit();
  });
  it('starts from a read-only data folder, shows the events, says nothing can be saved, and loses nothing', async (ctx) => {
    const profile = fresh();
    let app = await AppSession.start(profile);
    const today = await app.exec<string>(`const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');`);
    await seedEvents(app, [record({ id: 'kept', title: 'Kept', date: today })]);
    await app.quit();
    // A read-only view of the folder: a bind mount, where the test may mount (root in the test machines' containers).
    try {
      execFileSync('mount', ['--bind', profile.dataDir, profile.dataDir], { stdio: 'ignore' });
    } catch {
      ctx.skip();
    }
    try {
      execFileSync('mount', ['-o', 'remount,bind,ro', profile.dataDir]);
      app = await AppSession.start(profile);
      await waitToast(app, 'The data folder is read-only. Your events are shown, but changes cannot be saved.', 10000);
      expect(await app.exec<string[]>(`return [...document.querySelectorAll('#view [data-id]')].map((e) => e.dataset.id)`)).toContain('kept');
      await click(app, '[data-action="new"]');
      await app.waitFor(`document.getElementById('evDlg').open`);
      await app.driver.switchTo().activeElement().sendKeys('Not saved');
      await click(app, '#evForm button[type=submit]');
      await waitToast(app, 'Could not save: the data folder is read-only');
      expect(await app.toasts()).not.toContain('Event saved');
      await app.screenshot('read-only-folder');
      await app.quit();
    } finally {
      execFileSync('umount', [profile.dataDir]);
    }
    app = await AppSession.start(profile);
    expect((await storedEvents(app)).map((e) => e.id)).toEqual(['kept']);
    await app.quit();
  });
});
