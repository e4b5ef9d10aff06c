// Reading one calendar collection: which items it holds (and which changed since
// the last sync token), and the iCalendar text of chosen items.
import { DavError, statusError } from './davErrors';
import { CALDAV, DAV, children, prop, propfind, readMultistatus, type Requester } from './discovery';

/** One item on the server: its absolute URL and entity tag. */
export interface ItemVersion {
  href: string;
  etag: string;
}

export interface Listing {
  /** Items new or changed since the token (every item when `complete`). */
  changed: ItemVersion[];
  /** Items deleted since the token (empty when `complete`: absence says it). */
  removed: string[];
  /** The list is the whole collection, not a difference. */
  complete: boolean;
  /** Token for the next incremental listing; null when the server offers none. */
  token: string | null;
}

const XML = { 'Content-Type': 'application/xml; charset=utf-8' };
const escapeXml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function etagOf(entry: Parameters<typeof prop>[0]): string {
  return prop(entry, DAV, 'getetag')?.textContent?.trim() ?? '';
}

/**
 * What changed in the collection since `token`, by a sync-collection report; the whole
 * listing with entity tags when there is no token or the server refuses it.
 */
export async function listCollection(request: Requester, collection: string, token: string | null): Promise<Listing> {
  const body =
    `<?xml version="1.0" encoding="utf-8"?><d:sync-collection xmlns:d="DAV:"><d:sync-token>${escapeXml(token ?? '')}</d:sync-token>` +
    `<d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>`;
  const report = await request('REPORT', collection, { ...XML, Depth: '1' }, body);
  if (report.status === 207) {
    const { entries, syncToken } = readMultistatus(report.body, report.url);
    const items = entries.filter((e) => e.href !== report.url && e.href !== collection);
    if (syncToken)
      return {
        changed: items.filter((e) => !e.gone && etagOf(e)).map((e) => ({ href: e.href, etag: etagOf(e) })),
        removed: items.filter((e) => e.gone).map((e) => e.href),
        complete: token === null,
        token: syncToken,
      };
  }
  // No such report, a token the server no longer honours (403/409, some servers 500), or no token
  // in the answer: list everything with entity tags instead.
  const listed = await request('PROPFIND', collection, { ...XML, Depth: '1' }, propfind('<d:getetag/><d:resourcetype/>'));
  if (listed.status !== 207) throw statusError(listed.status);
  const changed: ItemVersion[] = [];
  for (const entry of readMultistatus(listed.body, listed.url).entries) {
    const type = prop(entry, DAV, 'resourcetype');
    if (entry.href === listed.url || (type && children(type, DAV, 'collection').length) || !etagOf(entry)) continue;
    changed.push({ href: entry.href, etag: etagOf(entry) });
  }
  return { changed, removed: [], complete: true, token: null };
}

export interface FetchedItem extends ItemVersion {
  ics: string;
}

/** The iCalendar text and entity tag of each of `hrefs`, asked for in batches. */
export async function fetchItems(request: Requester, collection: string, hrefs: string[], batch = 100): Promise<FetchedItem[]> {
  const items: FetchedItem[] = [];
  for (let i = 0; i < hrefs.length; i += batch) {
    const wanted = hrefs.slice(i, i + batch).map((h) => `<d:href>${escapeXml(new URL(h).pathname)}</d:href>`).join('');
    const body =
      `<?xml version="1.0" encoding="utf-8"?><c:calendar-multiget xmlns:d="DAV:" xmlns:c="${CALDAV}">` +
      `<d:prop><d:getetag/><c:calendar-data/></d:prop>${wanted}</c:calendar-multiget>`;
    const answer = await request('REPORT', collection, { ...XML, Depth: '1' }, body);
    if (answer.status !== 207) throw statusError(answer.status);
    for (const entry of readMultistatus(answer.body, answer.url).entries) {
      const ics = prop(entry, CALDAV, 'calendar-data')?.textContent ?? '';
      if (!entry.gone && ics) items.push({ href: entry.href, etag: etagOf(entry), ics });
    }
  }
  return items;
}

/** Writes one item; `etag` null creates it (and fails if it exists). Resolves with the new entity tag, '' if the server gave none. */
export async function putItem(request: Requester, href: string, ics: string, etag: string | null): Promise<string> {
  const condition: Record<string, string> = etag === null ? { 'If-None-Match': '*' } : { 'If-Match': etag };
  const answer = await request('PUT', href, { 'Content-Type': 'text/calendar; charset=utf-8', ...condition }, ics);
  if (answer.status !== 201 && answer.status !== 204 && answer.status !== 200) throw statusError(answer.status);
  return answer.headers.etag ?? '';
}

/** Deletes one item if it is still the version `etag`; an item already gone counts as deleted. */
export async function deleteItem(request: Requester, href: string, etag: string): Promise<void> {
  const answer = await request('DELETE', href, { 'If-Match': etag }, '');
  if (answer.status === 404) return;
  if (answer.status < 200 || answer.status > 299) throw statusError(answer.status);
}

export { DavError };
