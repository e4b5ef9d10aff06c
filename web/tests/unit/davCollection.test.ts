// @vitest-environment happy-dom
// Listing, reading and conditional writes of one calendar collection, against real servers
// started here on 127.0.0.1 (radicale and xandikos from Debian), and the sync decisions.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { deleteItem, fetchItems, listCollection, putItem } from '../../src/sync/collection';
import { davErrorKey } from '../../src/sync/davErrors';
import { discoverCalendars } from '../../src/sync/discovery';
import { decide, type Action } from '../../src/sync/plan';
import { radicale, xandikos, type Server } from './davServers';

const event = (uid: string, summary: string) =>
  `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:${uid}\r\nDTSTAMP:20261214T090000Z\r\n` +
  `DTSTART:20261214T093000Z\r\nSUMMARY:${summary}\r\nCATEGORIES:work\r\nX-OTHER-APP:keep\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`;

describe.each([radicale, xandikos])('a calendar collection on %o', (start) => {
  let server: Server;
  beforeAll(async () => {
    server = await start();
  }, 30000);
  afterAll(() => server?.stop());

  it('is found from the server address', async () => {
    const found = await discoverCalendars(server.request, new URL('/', server.collection).href);
    expect(found.map((c) => c.href)).toContain(server.collection);
  });

  it('lists, reads and writes items only from the version it saw', async () => {
    const { request, collection } = server;
    const first = await listCollection(request, collection, null);
    expect(first).toMatchObject({ changed: [], removed: [], complete: true });

    const a = collection + 'a.ics';
    const b = collection + 'b.ics';
    await putItem(request, a, event('a', 'Standup'), null);
    await putItem(request, b, event('b', 'Review'), null);
    await expect(putItem(request, a, event('a', 'Again'), null).catch(davErrorKey)).resolves.toBe('dav.412');

    const both = await listCollection(request, collection, first.token);
    expect(both.changed.map((c) => c.href).sort()).toEqual([a, b]);
    const read = await fetchItems(request, collection, [a, b], 1);
    expect(read.map((i) => i.href).sort()).toEqual([a, b]);
    for (const item of read) {
      expect(item.ics).toContain('X-OTHER-APP:keep');
      expect(item.etag).toBe(both.changed.find((c) => c.href === item.href)!.etag);
    }

    // Another client changes a; b is deleted from the version read; a stale tag changes nothing.
    const etagA = read.find((i) => i.href === a)!.etag;
    const etagB = read.find((i) => i.href === b)!.etag;
    await putItem(request, a, event('a', 'Standup moved'), etagA);
    await expect(putItem(request, a, event('a', 'Lost update'), etagA).catch(davErrorKey)).resolves.toBe('dav.412');
    await expect(deleteItem(request, b, '"stale"').catch(davErrorKey)).resolves.toBe('dav.412');
    await deleteItem(request, b, etagB);

    const after = await listCollection(request, collection, both.token);
    if (after.complete) {
      // A server without sync tokens: the whole list says the same.
      expect(after.changed.map((c) => c.href)).toEqual([a]);
    } else {
      expect(after.changed.map((c) => c.href)).toEqual([a]);
      expect(after.removed).toEqual([b]);
    }
    expect(after.changed[0].etag).not.toBe(etagA);
    expect((await fetchItems(request, collection, [a]))[0].ics).toContain('SUMMARY:Standup moved');

    // A token the server no longer knows: the whole listing instead.
    const fresh = await listCollection(request, collection, 'http://example.org/ns/sync/unknown-token');
    expect(fresh.complete).toBe(true);
    expect(fresh.changed.map((c) => c.href)).toEqual([a]);
  });
});

describe('sync decisions', () => {
  const seen = { etag: '"1"' };
  const clean = { changed: false, deleted: false };
  const edited = { changed: true, deleted: false };
  const deleted = { changed: false, deleted: true };
  it.each<[string, string | undefined, typeof seen | undefined, typeof clean | undefined, Action]>([
    ['new on the server', '"1"', undefined, undefined, 'pull'],
    ['new here', undefined, undefined, edited, 'push'],
    ['unchanged on both sides', '"1"', seen, clean, 'none'],
    ['changed on the server only', '"2"', seen, clean, 'pull'],
    ['changed here only', '"1"', seen, edited, 'push'],
    ['changed on both sides', '"2"', seen, edited, 'conflict'],
    ['deleted here, unchanged there', '"1"', seen, deleted, 'deleteRemote'],
    ['deleted here, changed there', '"2"', seen, deleted, 'pull'],
    ['deleted there, unchanged here', undefined, seen, clean, 'deleteLocal'],
    ['deleted there, changed here', undefined, seen, edited, 'recreate'],
    ['deleted on both sides', undefined, seen, deleted, 'forget'],
    ['created and deleted here before any sync', undefined, undefined, deleted, 'forget'],
  ])('%s', (_what, remote, synced, local, action) => expect(decide(remote, synced, local)).toBe(action));
});
