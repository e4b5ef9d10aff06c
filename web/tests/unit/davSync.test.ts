// @vitest-environment happy-dom
// Two-way sync of one calendar with the store, against real servers (radicale and xandikos from
// Debian) and another client writing to them directly; the store's backend keeps the records and
// the sync rows in memory, as the database would (what a restart reads back).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { parseDateKey } from '../../src/model/dates';
import {
  addEvent, changeOccurrence, deleteEvent, deleteOccurrence, events, expand, loadEvents, setBackend, setCalendar, updateEvent, type CalendarEvent, type EventBackend, type EventFields,
} from '../../src/model/store';
import { listCollection, putItem, fetchItems } from '../../src/sync/collection';
import { Syncer, type SyncCalendar } from '../../src/sync/engine';
import { patchResource } from '../../src/sync/patch';
import { writeICalendar } from '../../src/exchange/icsExport';
import { lastDay, lunarDays } from '../../src/exchange/icsModel';
import { davErrorKey } from '../../src/sync/davErrors';
import { radicale, xandikos, type Server } from './davServers';

const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v));

/** What the database keeps: the list and the sync rows, written together. */
function database() {
  let list: CalendarEvent[] = [];
  const rows = new Map<string, unknown>();
  const backend: EventBackend = {
    load: async () => copy(list),
    async commit(_put, _removed, all, options) {
      list = copy([...all]);
      for (const r of options?.sync?.put ?? []) rows.set(r.key, copy(r));
      for (const k of options?.sync?.removed ?? []) rows.delete(k);
    },
    async replaceAll(all) {
      list = copy([...all]);
    },
  };
  return { backend, loadRows: async () => copy([...rows.values()]) };
}

const NOW = new Date(Date.UTC(2026, 11, 14, 8, 0, 0));
const theirs = (uid: string, summary: string, extra = '') =>
  'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n' +
  'BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n' +
  'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nTZOFFSETFROM:+0100\r\n' +
  'TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n' +
  `BEGIN:VEVENT\r\nUID:${uid}\r\nDTSTAMP:20261214T070000Z\r\nLAST-MODIFIED:20261214T070000Z\r\nDTSTART;TZID=Europe/Berlin:20261215T100000\r\n` +
  `DTEND;TZID=Europe/Berlin:20261215T110000\r\nSUMMARY:${summary}\r\nATTENDEE;CN=Bob:mailto:bob@example.org\r\nCATEGORIES:work,planning\r\n` +
  `X-OTHER-APP-FLAG:keep me\r\n${extra}END:VEVENT\r\nEND:VCALENDAR\r\n`;

/** Every occurrence start the store shows from 2026 to 2035, as the readers of icsReaders.py print them. */
const shownDays = () =>
  events
    .flatMap((e) => expand(e, parseDateKey('2026-01-01'), parseDateKey('2035-12-31')).filter((o) => o.date >= '2026-01-01').map((o) => `${o.date} ${e.allDay ? 'all-day' : e.start} ${e.title}`))
    .sort();

/** The occurrences an independent reader sees in iCalendar texts (TZ=UTC, as the tests run). */
function readerDays(reader: 'python' | 'libical', texts: string[]): string[] {
  const dir = mkdtempSync(join(tmpdir(), 'dav-readers-'));
  try {
    return texts
      .flatMap((text, i) => {
        const file = join(dir, `${i}.ics`);
        writeFileSync(file, text);
        const out = execFileSync('/usr/bin/python3', [join(__dirname, 'icsReaders.py'), file, '2026-01-01', '2036-01-01', reader], { env: { ...process.env, TZ: 'UTC' }, encoding: 'utf8' });
        return (JSON.parse(out) as Record<string, string[]>)[reader];
      })
      .sort();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** What a record says about its event, without what each device or server gives it of its own. */
const portable = ({ id: _i, uid: _u, seq: _q, stamp: _s, cal: _c, series, ...rest }: CalendarEvent) => ({ ...rest, series: series && 'bound' });

const titles = (cal?: string) => events.filter((e) => e.cal === cal).map((e) => e.title).sort();

it.each([
  ['one VEVENT with one UID', true, 1],
  ['one VEVENT a year, as an older version sent it', false, null],
])("patches the server's text of a lunar series written as %s", (_name, oneUid, vevents) => {
  const series = { id: 'l1', title: 'Giỗ', loc: '', desc: '', date: '2026-02-17', allDay: true, start: '', end: '', color: '#1a73e8', repeat: 'yearly', remind: -1, rule: { lunar: true as const } };
  const renamed = { ...series, title: 'Giỗ ông' };
  const text = (r: CalendarEvent, one: boolean) => writeICalendar([r], { now: NOW, lunarDays, lastDay, oneUid: one }).text;
  const patched = patchResource(text(series, oneUid), [series], [renamed], text(renamed, true), '20261214T080000Z');
  // The older form has no single VEVENT to patch: the new text replaces it.
  expect(patched?.match(/BEGIN:VEVENT/g)?.length ?? null).toBe(vevents);
  if (patched) expect(patched).toContain('SUMMARY:Giỗ ông');
});

describe.each([radicale, xandikos])('sync with %o', (start) => {
  let server: Server;
  let db: ReturnType<typeof database>;
  let cal: SyncCalendar;
  /** A fresh engine, as after a restart: it reads its rows from the database. */
  const engine = () => new Syncer({ request: (_a, m, u, h, b) => server.request(m, u, h, b), loadRows: db.loadRows, now: () => NOW });
  const serverText = async (href: string) => (await fetchItems(server.request, server.collection, [href]))[0]?.ics ?? '';
  const etagOf = async (href: string) => (await listCollection(server.request, server.collection, null)).changed.find((c) => c.href === href)?.etag;

  beforeAll(async () => {
    server = await start();
    cal = { id: `acct:${server.collection}`, account: 'acct', href: server.collection };
  }, 30000);
  afterAll(() => server?.stop());
  beforeEach(async () => {
    process.env.TZ = 'UTC';
    db = database();
    setBackend(db.backend);
    await loadEvents();
  }, 30000);

  it('brings the server in, sends local changes back with only what changed, and follows the other client', async () => {
    const href = server.collection + 'meeting.ics';
    await putItem(server.request, href, theirs('meeting-1', 'Planning'), null);
    const sync = engine();
    expect(await sync.sync(cal)).toMatchObject({ pulled: 1, pushed: 0, conflicts: 0 });
    const [pulled] = events;
    expect(pulled).toMatchObject({ title: 'Planning', cal: cal.id, uid: 'meeting-1', date: '2026-12-15', start: '09:00', end: '10:00' });
    expect(await sync.sync(cal)).toMatchObject({ pulled: 0, pushed: 0 });

    // A title edited here: the server's text keeps everything else as it was.
    expect(await updateEvent(pulled.id, { title: 'Planning (room 2)' })).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ pushed: 1, pulled: 0 });
    const sent = await serverText(href);
    expect(sent).toContain('SUMMARY:Planning (room 2)');
    for (const kept of ['ATTENDEE;CN=Bob:mailto:bob@example.org', 'CATEGORIES:work,planning', 'X-OTHER-APP-FLAG:keep me', 'DTSTART;TZID=Europe/Berlin:20261215T100000', 'TZID:Europe/Berlin'])
      expect(sent).toContain(kept);
    expect(sent).toMatch(/SEQUENCE:1/);

    // A time edited here: the times change, in the local zone, and the rest stays.
    expect(await updateEvent(pulled.id, { start: '13:00', end: '14:30' })).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ pushed: 1 });
    const moved = await serverText(href);
    expect(moved).toMatch(/DTSTART(;TZID=UTC)?:20261215T130000Z?/);
    expect(moved).toContain('ATTENDEE;CN=Bob:mailto:bob@example.org');
    expect(await engine().sync(cal)).toMatchObject({ pulled: 0, pushed: 0 });

    // The other client changes it (from the version it reads): the change arrives, the id stays.
    await putItem(server.request, href, theirs('meeting-1', 'Planning moved'), (await etagOf(href))!);
    expect(await sync.sync(cal)).toMatchObject({ pulled: 1 });
    expect(events.map((e) => [e.id, e.title])).toEqual([[pulled.id, 'Planning moved']]);

    // A new event here goes to the server; deleting it here deletes it there.
    expect(await addEvent({ title: 'Lunch', date: '2026-12-16', allDay: false, start: '12:00', end: '13:00', cal: cal.id })).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ pushed: 1 });
    const lunch = events.find((e) => e.title === 'Lunch')!;
    const lunchHref = new URL(`${lunch.id}.ics`, server.collection).href;
    expect(await serverText(lunchHref)).toContain('SUMMARY:Lunch');
    expect((await deleteEvent(lunch.id))?.saved).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ deleted: 1 });
    expect(await serverText(lunchHref)).toBe('');

    // Deleted by the other client: gone here too.
    expect((await server.request('DELETE', href, {}, '')).status).toBeLessThan(300);
    expect(await sync.sync(cal)).toMatchObject({ deleted: 1 });
    expect(titles(cal.id)).toEqual([]);
  }, 30000);

  it("patches the server's text from a zone with daylight saving time, adding the zone it names", async () => {
    // The app's own text of an event carries a VTIMEZONE in such a zone; the server's text must still be kept.
    process.env.TZ = 'America/New_York';
    const href = server.collection + 'zoned.ics';
    await putItem(server.request, href, theirs('zoned-1', 'Standup'), null);
    try {
      const sync = engine();
      await sync.sync(cal);
      const [pulled] = events;
      expect(pulled).toMatchObject({ date: '2026-12-15', start: '04:00', end: '05:00' });

      expect(await updateEvent(pulled.id, { title: 'Standup (moved)', start: '13:00', end: '14:30' })).toBe(true);
      expect(await sync.sync(cal)).toMatchObject({ pushed: 1 });
      const sent = await serverText(href);
      for (const kept of ['PRODID:-//Other//EN', 'ATTENDEE;CN=Bob:mailto:bob@example.org', 'CATEGORIES:work,planning', 'X-OTHER-APP-FLAG:keep me', 'TZID:Europe/Berlin'])
        expect(sent).toContain(kept);
      expect(sent).toContain('SUMMARY:Standup (moved)');
      expect(sent).toContain('DTSTART;TZID=America/New_York:20261215T130000');
      expect(sent.match(/BEGIN:VTIMEZONE\r?\nTZID:America\/New_York/g)).toHaveLength(1);
      // After a restart: nothing left to send, and the times read back as they were entered.
      const restarted = engine();
      expect(await restarted.sync(cal)).toMatchObject({ pulled: 0, pushed: 0 });
      expect(events[0]).toMatchObject({ start: '13:00', end: '14:30', title: 'Standup (moved)' });
    } finally {
      await server.request('DELETE', href, {}, '');
    }
  }, 30000);

  it('keeps both versions of an item changed on both sides', async () => {
    const href = server.collection + 'both.ics';
    await putItem(server.request, href, theirs('both-1', 'Budget'), null);
    const sync = engine();
    await sync.sync(cal);
    const [mine] = events;
    await updateEvent(mine.id, { title: 'Budget (my notes)', desc: 'bring the numbers' });
    await putItem(server.request, href, theirs('both-1', 'Budget (their change)'), (await etagOf(href))!);
    expect(await sync.sync(cal)).toMatchObject({ conflicts: 1, pushed: 0 });
    // The server's version in the calendar, the local one kept on this computer.
    expect(titles(cal.id)).toEqual(['Budget (their change)']);
    expect(titles(undefined)).toEqual(['Budget (my notes)']);
    expect(events.find((e) => e.cal === undefined)).toMatchObject({ desc: 'bring the numbers' });
    expect(events.find((e) => e.cal === undefined)?.uid).toBeUndefined();
    expect(await serverText(href)).toContain('SUMMARY:Budget (their change)');
    expect(await sync.sync(cal)).toMatchObject({ pulled: 0, pushed: 0, conflicts: 0 });
    await server.request('DELETE', href, {}, '');
  }, 30000);

  it('sends one changed occurrence of a series as an override of the server item', async () => {
    const href = server.collection + 'weekly.ics';
    await putItem(server.request, href, theirs('weekly-1', 'Weekly', 'RRULE:FREQ=WEEKLY;COUNT=4\r\n'), null);
    const sync = engine();
    await sync.sync(cal);
    const [series] = events;
    expect(series).toMatchObject({ repeat: 'weekly', rule: { count: 4 } });
    expect((await changeOccurrence(series.id, '2026-12-22', 'this', { title: 'Weekly (moved)', start: '15:00', end: '16:00' }))?.saved).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ pushed: 1 });
    const text = await serverText(href);
    expect(text.match(/BEGIN:VEVENT/g)).toHaveLength(2);
    expect(text).toMatch(/RECURRENCE-ID[^:]*:20261222/);
    expect(text).toContain('SUMMARY:Weekly (moved)');
    expect(text).toContain('RRULE:FREQ=WEEKLY;COUNT=4');
    expect(text).toContain('X-OTHER-APP-FLAG:keep me');
    // Read back on a fresh device: the series and its one changed occurrence.
    const other = database();
    setBackend(other.backend);
    await loadEvents();
    await new Syncer({ request: (_a, m, u, h, b) => server.request(m, u, h, b), loadRows: other.loadRows }).sync(cal);
    expect(events.map((e) => [e.title, e.series === undefined ? '' : e.orig]).sort()).toEqual([['Weekly (moved)', '2026-12-22'], ['Weekly', '']]);
    await server.request('DELETE', href, {}, '');
  }, 30000);

  it('sends a lunar series as one VEVENT with one UID and its days as RDATE, a changed occurrence as its override, a deleted one as EXDATE', async () => {
    const plain = { loc: '', desc: '', color: '#1a73e8', repeat: 'yearly', remind: -1 };
    const lunar: EventFields[] = [
      // Tết, from the evening into the night, six times, 2029 left out.
      { ...plain, title: 'Giỗ ông', date: '2027-02-06', endDate: '2027-02-07', allDay: false, start: '18:00', end: '01:00', rule: { lunar: true, count: 6 }, exdates: ['2029-02-13'], cal: cal.id },
      // 30/12 of the lunar year, two days, on the 29th in years whose month 12 has no 30th.
      { ...plain, title: 'Giỗ bà', date: '2026-02-16', endDate: '2026-02-17', allDay: true, start: '', end: '', rule: { lunar: true, lunarDay: 30, until: '2032-12-31' }, cal: cal.id },
    ];
    for (const e of lunar) expect(await addEvent(e)).toBe(true);
    const sync = engine();
    expect(await sync.sync(cal)).toMatchObject({ pushed: 2, problems: [] });
    const hrefs = events.map((e) => new URL(`${e.id}.ics`, server.collection).href);
    for (const href of hrefs) {
      const text = await serverText(href);
      expect(text.match(/BEGIN:VEVENT/g)).toHaveLength(1);
      expect(text).toMatch(/^RDATE/m);
    }

    // The other client adds a property of its own: the change sent from here keeps it.
    const flagged = (await serverText(hrefs[0])).replace(/END:VEVENT/, 'X-OTHER-APP-FLAG:keep me\r\nEND:VEVENT');
    await putItem(server.request, hrefs[0], flagged, (await etagOf(hrefs[0]))!);
    expect(await sync.sync(cal)).toMatchObject({ pulled: 1, pushed: 0 });
    const [ong] = events;
    expect((await changeOccurrence(ong.id, '2028-01-26', 'this', { title: 'Giỗ ông (moved)', start: '19:00', end: '23:00' }))?.saved).toBe(true);
    // And one left out here: 2030's.
    const [in2030] = expand(ong, parseDateKey('2030-01-01'), parseDateKey('2030-12-31'));
    expect((await deleteOccurrence(ong.id, in2030.date, 'this'))?.saved).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ pushed: 1, problems: [] });
    const texts = await Promise.all(hrefs.map(serverText));
    expect(texts[0].match(/BEGIN:VEVENT/g)).toHaveLength(2);
    expect(new Set(texts[0].match(/^UID:.*$/gm))).toEqual(new Set([`UID:${ong.id}@veloria.calendar`]));
    expect(texts[0]).toContain('X-OTHER-APP-FLAG:keep me');
    expect(texts[0]).toMatch(/^RECURRENCE-ID[^:]*:20280126T180000Z?\r?$/m);
    const here = shownDays();
    expect(here).toContain('2028-01-26 19:00 Giỗ ông (moved)');
    expect(here.filter((d) => d.startsWith('2030') && d.endsWith('Giỗ ông'))).toEqual([]);
    expect(here.filter((d) => d.endsWith('Giỗ bà'))).toHaveLength(7);

    // Another device reads the same series (its lunar day kept) and the changed occurrence.
    const mine = events.map(portable);
    const other = database();
    setBackend(other.backend);
    await loadEvents();
    const device = () => new Syncer({ request: (_a, m, u, h, b) => server.request(m, u, h, b), loadRows: other.loadRows });
    expect(await device().sync(cal)).toMatchObject({ pulled: 2, problems: [] });
    const read = events.map(portable);
    expect(read.sort((a, b) => a.title.localeCompare(b.title))).toEqual(mine.sort((a, b) => a.title.localeCompare(b.title)));
    expect(events.find((e) => e.series !== undefined)?.series).toBe(events.find((e) => e.title === 'Giỗ ông')?.id);
    expect(shownDays()).toEqual(here);
    expect(await device().sync(cal)).toMatchObject({ pulled: 0, pushed: 0 });
    // And independent readers see the same days in the server's text.
    expect(readerDays('python', texts)).toEqual(here);
    expect(readerDays('libical', texts)).toEqual(here);
    for (const href of hrefs) await server.request('DELETE', href, {}, '');
  }, 60000);

  it("shows events without a colour of their own in their calendar's colour, and sends only colours of their own", async () => {
    // An orange calendar: its events take the app's orange.
    const orange: SyncCalendar = { ...cal, color: '#ff9500' };
    const calendarOrange = '#e37400';
    await putItem(server.request, server.collection + 'plain.ics', theirs('plain-1', 'Plain'), null);
    await putItem(server.request, server.collection + 'own.ics', theirs('own-1', 'Own', 'COLOR:teal\r\n'), null);
    const sync = engine();
    expect(await sync.sync(orange)).toMatchObject({ pulled: 2 });
    const byTitle = (t: string) => events.find((e) => e.title === t)!;
    expect([byTitle('Plain').color, byTitle('Own').color]).toEqual([calendarOrange, '#007b83']);
    expect(await sync.sync(orange)).toMatchObject({ pulled: 0, pushed: 0 });

    // Edited here: the calendar's colour is not written as the event's; a colour chosen here is.
    const plainHref = server.collection + 'plain.ics';
    await updateEvent(byTitle('Plain').id, { title: 'Plain (edited)' });
    expect(await sync.sync(orange)).toMatchObject({ pushed: 1 });
    expect(await serverText(plainHref)).not.toMatch(/COLOR/);
    expect(await addEvent({ title: 'New plain', loc: '', desc: '', date: '2026-12-18', allDay: true, start: '', end: '', color: calendarOrange, repeat: 'none', remind: -1, cal: cal.id })).toBe(true);
    expect(await addEvent({ title: 'New pink', loc: '', desc: '', date: '2026-12-18', allDay: true, start: '', end: '', color: '#d01884', repeat: 'none', remind: -1, cal: cal.id })).toBe(true);
    expect(await sync.sync(orange)).toMatchObject({ pushed: 2 });
    const newHref = (t: string) => new URL(`${byTitle(t).id}.ics`, server.collection).href;
    expect(await serverText(newHref('New plain'))).not.toMatch(/COLOR/);
    expect(await serverText(newHref('New pink'))).toMatch(/^COLOR:mediumvioletred\r?$/m);
    await updateEvent(byTitle('Plain (edited)').id, { color: '#188038' });
    expect(await sync.sync(orange)).toMatchObject({ pushed: 1 });
    const recoloured = await serverText(plainHref);
    expect(recoloured).toMatch(/^COLOR:forestgreen\r?$/m);
    expect(recoloured).toContain('X-OTHER-APP-FLAG:keep me');

    // Another device shows the same colours.
    const colours = () => events.map((e) => [e.title, e.color]).sort();
    const here = colours();
    const hrefs = [plainHref, server.collection + 'own.ics', newHref('New plain'), newHref('New pink')];
    const other = database();
    setBackend(other.backend);
    await loadEvents();
    const device = new Syncer({ request: (_a, m, u, h, b) => server.request(m, u, h, b), loadRows: other.loadRows });
    expect(await device.sync(orange)).toMatchObject({ pulled: 4 });
    expect(colours()).toEqual(here);
    expect(here).toEqual([['New pink', '#d01884'], ['New plain', calendarOrange], ['Own', '#007b83'], ['Plain (edited)', '#188038']]);
    for (const href of hrefs) await server.request('DELETE', href, {}, '');
  }, 30000);

  it('moves an event to another calendar: created in the new one, deleted from the old', async () => {
    const other = new URL('../home/', server.collection).href;
    expect((await server.request('MKCALENDAR', other, {}, '')).status).toBe(201);
    const home: SyncCalendar = { id: `acct:${other}`, account: 'acct', href: other };
    const href = server.collection + 'dentist.ics';
    await putItem(server.request, href, theirs('dentist-1', 'Dentist'), null);
    const sync = engine();
    await sync.sync(cal);
    const [dentist] = events;
    expect((await setCalendar(dentist.id, home.id))?.saved).toBe(true);
    expect(await sync.sync(cal)).toMatchObject({ deleted: 1 });
    expect(await sync.sync(home)).toMatchObject({ pushed: 1 });
    expect(await serverText(href)).toBe('');
    const moved = await fetchItems(server.request, other, [new URL(`${dentist.id}.ics`, other).href]);
    expect(moved[0]?.ics).toContain('SUMMARY:Dentist');
    expect(moved[0]?.ics).toContain('UID:dentist-1');
    // And back to this computer only: deleted from the server, kept here.
    expect((await setCalendar(dentist.id, undefined))?.saved).toBe(true);
    expect(await sync.sync(home)).toMatchObject({ deleted: 1 });
    expect(titles(undefined)).toEqual(['Dentist']);
    expect((await listCollection(server.request, other, null)).changed).toEqual([]);
  }, 30000);

  it('takes a hidden calendar off this computer, keeping what was changed here and not yet sent', async () => {
    await putItem(server.request, server.collection + 'h1.ics', theirs('h1', 'Synced only'), null);
    await putItem(server.request, server.collection + 'h2.ics', theirs('h2', 'Edited here'), null);
    const sync = engine();
    await sync.sync(cal);
    await updateEvent(events.find((e) => e.title === 'Edited here')!.id, { title: 'Edited here, unsent' });
    expect(await sync.drop(cal)).toBe(1);
    expect(events.map((e) => [e.title, e.cal])).toEqual([['Edited here, unsent', undefined]]);
    expect(await sync.calendarsKept()).toEqual(new Set());
    // Shown again: the server's events come back in full.
    expect(await engine().sync(cal)).toMatchObject({ pulled: 2 });
    expect(titles(cal.id)).toEqual(['Edited here', 'Synced only']);
    for (const h of ['h1', 'h2']) await server.request('DELETE', `${server.collection}${h}.ics`, {}, '');
  }, 30000);

  it('queues changes while the server is away and sends them after a restart', async () => {
    const sync = engine();
    expect(await addEvent({ title: 'Offline plan', date: '2026-12-17', allDay: true, cal: cal.id })).toBe(true);
    await server.pause();
    try {
      const failed = await sync.sync(cal).then(() => 'synced', (err) => davErrorKey(err) + ':' + String(err?.code ?? err?.message));
      expect(failed).toMatch(/ECONNREFUSED/);
    } finally {
      await server.resume();
    }
    // A restart: the list and the rows as the database kept them.
    await loadEvents();
    expect(await engine().sync(cal)).toMatchObject({ pushed: 1 });
    const listed = await listCollection(server.request, server.collection, null);
    const texts = await fetchItems(server.request, server.collection, listed.changed.map((c) => c.href));
    expect(texts.some((t) => t.ics.includes('SUMMARY:Offline plan'))).toBe(true);
  }, 30000);
});
