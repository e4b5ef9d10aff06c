// Syncing through a real radicale in the real window: two app instances with profiles (and
// keyrings) of their own, another client writing to the server, a conflict, and a change made
// while the server was away that is sent after a restart.
import { afterEach, describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, type Profile } from './harness';
import { addAccount, Keyring, Radicale } from './davPeers';
import { click, openEvent, storedEvents, type, waitStored, type Stored } from './ui';

type Synced = Stored & { cal?: string; uid?: string };

const NOW = '2026-12-14T10:00';
const SYNC_MS = 30000;
/** The app's colour nearest to the Work calendar's (#0B8043). */
const GREEN = '#188038';

const other = (uid: string, summary: string) =>
  'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\n' +
  `UID:${uid}\r\nDTSTAMP:20261214T080000Z\r\nDTSTART:20261215T140000Z\r\nDTEND:20261215T150000Z\r\nSUMMARY:${summary}\r\n` +
  'CATEGORIES:review\r\nX-OTHER-CLIENT:kept\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';

describe.skipIf(driverMissing)('sync with a CalDAV server', () => {
  const fresh = freshProfiles();
  const running: { stop(): void }[] = [];
  afterEach(() => {
    for (const peer of running.splice(0)) peer.stop();
  });

  async function server(): Promise<Radicale> {
    const s = await Radicale.start();
    running.push(s);
    await s.makeCalendar('work', 'Work', '#0B8043FF');
    return s;
  }

  /** An app on a profile of its own with the server's account added and synced once. */
  async function device(s: Radicale): Promise<{ app: AppSession; profile: Profile }> {
    const profile = fresh();
    running.push(await Keyring.start(profile));
    const app = await AppSession.start(profile, { now: NOW });
    await click(app, '[data-action="settings"]');
    await app.waitFor(`!!document.querySelector('#acctForm')`);
    await addAccount(app, s.url, s.user, s.password);
    await app.waitFor(`document.querySelectorAll('.acct .acct-cal').length === 1`, 15000, 'the calendar listed');
    await click(app, '#setDlg [data-action="closeDlg"]');
    await upToDate(app);
    return { app, profile };
  }

  const upToDate = (app: AppSession) => app.waitFor(`document.getElementById('syncStatus').dataset.state === 'ok'`, SYNC_MS, 'up to date');
  const titles = async (app: AppSession) => (await storedEvents(app)).map((e) => e.title).sort();
  /** The user asks for a sync with the status line and waits until it is done. */
  async function syncNow(app: AppSession): Promise<void> {
    const rounds = await app.exec<string>(`return document.getElementById('syncStatus').dataset.rounds`);
    await click(app, '#syncStatus');
    await app.waitFor(`document.getElementById('syncStatus').dataset.rounds !== '${rounds}'`, SYNC_MS, 'a sync round');
    await upToDate(app);
  }
  async function serverItems(s: Radicale): Promise<string[]> {
    const listed = await s.fetch(`/${s.user}/work/`, { method: 'PROPFIND', headers: { Depth: '1' } });
    const hrefs = [...(await listed.text()).matchAll(/<(?:\w+:)?href>([^<]+\.ics)<\//g)].map((m) => m[1]);
    return Promise.all(hrefs.map(async (h) => (await s.fetch(h)).text()));
  }

  it('two devices: created on one appears on the other, edited there comes back, deleted goes everywhere', async () => {
    const s = await server();
    const a = await device(s);

    // A new event in the server calendar, chosen in the editor.
    await click(a.app, '[data-action="new"]');
    await a.app.waitFor(`document.getElementById('evDlg').open`);
    await type(a.app, '#evForm [name="title"]', 'Team lunch');
    expect(await a.app.exec(`return [...document.querySelectorAll('#evForm [name="cal"] option')].map((o) => o.textContent)`)).toEqual([
      'On this computer',
      'Work',
    ]);
    await click(a.app, '#evForm [name="cal"] option:nth-child(2)');
    // Work is green on the server: the event takes the app's green, which is not sent as its own colour.
    expect(await a.app.exec(`return document.querySelector('#evForm [name="color"]:checked').value`)).toBe(GREEN);
    await click(a.app, '#evForm button[type="submit"]');
    await waitStored(a.app, (list) => list.some((e) => e.title === 'Team lunch' && (e as Synced).cal !== undefined), 'the event in the calendar');
    await syncNow(a.app);
    expect((await serverItems(s)).join('')).toContain('SUMMARY:Team lunch');
    expect((await serverItems(s)).join('')).not.toContain('COLOR');

    const b = await device(s);
    await waitStored(b.app, (list) => list.some((e) => e.title === 'Team lunch'), 'the event on the second device', SYNC_MS);
    const onB = (await storedEvents(b.app)).find((e) => e.title === 'Team lunch')!;
    expect(onB.color).toBe(GREEN);

    // Edited on B through its editor: sent, and A has it after its next sync.
    await b.app.waitFor(`!!document.querySelector('#view [data-id="${onB.id}"]')`);
    await openEvent(b.app, `#view [data-id="${onB.id}"]`);
    await type(b.app, '#evForm [name="title"]', 'Team lunch at noon');
    await click(b.app, '#evForm button[type="submit"]');
    await waitStored(b.app, (list) => list.some((e) => e.title === 'Team lunch at noon'), 'the edit on B');
    await syncNow(b.app);
    await syncNow(a.app);
    expect(await titles(a.app)).toEqual(['Team lunch at noon']);

    // Another client adds an event on the server: A shows it after a sync, unknown properties and all kept there.
    expect((await s.fetch(`/${s.user}/work/review.ics`, { method: 'PUT', body: other('review-1', 'Design review'), headers: { 'Content-Type': 'text/calendar' } })).status).toBe(201);
    await syncNow(a.app);
    expect(await titles(a.app)).toEqual(['Design review', 'Team lunch at noon']);
    const review = (await storedEvents(a.app)).find((e) => e.title === 'Design review')!;
    expect(review.color).toBe(GREEN);
    await a.app.waitFor(`(el => el && getComputedStyle(el).getPropertyValue('--c').trim())(document.querySelector('#view [data-id="${review.id}"]')) === '${GREEN}'`, 5000, 'the event in its calendar colour');

    // Deleted on A: gone from the server and from B.
    const lunch = (await storedEvents(a.app)).find((e) => e.title === 'Team lunch at noon')!;
    await openEvent(a.app, `#view [data-id="${lunch.id}"]`);
    await click(a.app, '#evForm [data-action="del"]');
    await waitStored(a.app, (list) => !list.some((e) => e.id === lunch.id), 'the deletion on A');
    await syncNow(a.app);
    expect((await serverItems(s)).join('')).not.toContain('Team lunch');
    await syncNow(b.app);
    expect(await titles(b.app)).toEqual(['Design review']);

    // The calendar hidden on B: its events leave B (they stay on the server and on A).
    await click(b.app, '[data-action="settings"]');
    await b.app.waitFor(`document.querySelectorAll('.acct .acct-cal').length === 1`, 10000);
    await click(b.app, '.acct .acct-cal input + i');
    await waitStored(b.app, (list) => list.length === 0, 'the hidden calendar gone from B', SYNC_MS);
    expect(await titles(a.app)).toEqual(['Design review']);
    await a.app.quit();
    await b.app.quit();
  });

  it('a conflict keeps both versions; a change made while the server is away is sent after a restart', async () => {
    const s = await server();
    expect((await s.fetch(`/${s.user}/work/review.ics`, { method: 'PUT', body: other('review-1', 'Design review'), headers: { 'Content-Type': 'text/calendar' } })).status).toBe(201);
    const { app, profile } = await device(s);
    await waitStored(app, (list) => list.some((e) => e.title === 'Design review'), 'the server event', SYNC_MS);
    const review = (await storedEvents(app)).find((e) => e.title === 'Design review')!;

    // The other client changes it, then the user changes it here before the app has seen that.
    const etag = (await s.fetch(`/${s.user}/work/review.ics`, { method: 'HEAD' })).headers.get('etag')!;
    const theirs = await s.fetch(`/${s.user}/work/review.ics`, { method: 'PUT', body: other('review-1', 'Design review (moved room)'), headers: { 'If-Match': etag } });
    expect(theirs.status).toBeLessThan(300);
    await openEvent(app, `#view [data-id="${review.id}"]`);
    await type(app, '#evForm [name="title"]', 'Design review (my notes)');
    await click(app, '#evForm button[type="submit"]');
    await app.waitFor(`[...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('changed both here and on the server'))`, SYNC_MS, 'the conflict told');
    const after = (await storedEvents(app)) as Synced[];
    expect(after.filter((e) => e.cal !== undefined).map((e) => e.title)).toEqual(['Design review (moved room)']);
    expect(after.filter((e) => e.cal === undefined).map((e) => e.title)).toEqual(['Design review (my notes)']);
    expect((await serverItems(s)).join('')).toContain('SUMMARY:Design review (moved room)');

    // The server goes away; an edit is kept, the status says offline; the app is closed.
    await s.pause();
    await openEvent(app, `#view [data-id="${review.id}"]`);
    await type(app, '#evForm [name="title"]', 'Design review, room 4');
    await click(app, '#evForm button[type="submit"]');
    await app.waitFor(`document.getElementById('syncStatus').dataset.state === 'offline'`, SYNC_MS, 'offline');
    expect(await app.exec(`return document.getElementById('syncStatus').textContent`)).toContain('Changes are kept on this computer');
    await app.quit();

    // Server back, app started again: the queued edit reaches the server, with the other client's properties.
    await s.resume();
    const again = await AppSession.start(profile, { now: NOW });
    await upToDate(again);
    const text = (await serverItems(s)).join('');
    expect(text).toContain('SUMMARY:Design review\\, room 4');
    expect(text).toContain('X-OTHER-CLIENT:kept');
    expect(text).toContain('CATEGORIES:review');
    await again.quit();
  });
});
