// Finding an account's calendars: /.well-known/caldav, the user's principal,
// its calendar home, and the calendars in it with their names and colours.
import type { DavResponse } from '../host/dav';
import { DavError, statusError } from './davErrors';

export const DAV = 'DAV:';
export const CALDAV = 'urn:ietf:params:xml:ns:caldav';
const APPLE = 'http://apple.com/ns/ical/';

export type Requester = (method: string, url: string, headers: Record<string, string>, body: string) => Promise<DavResponse>;

export interface RemoteCalendar {
  /** Absolute URL of the collection. */
  href: string;
  name: string;
  /** #rrggbb, or '' when the server gives none. */
  color: string;
}

/** One <response> of a multistatus: its absolute URL and the properties found (status 200). */
export interface DavEntry {
  href: string;
  props: Element[];
  /** The whole resource is reported missing (a deletion in a sync-collection report). */
  gone: boolean;
}

/** The entries of a 207 Multi-Status body, with hrefs resolved against `base`. */
export function parseMultistatus(xml: string, base: string): DavEntry[] {
  return readMultistatus(xml, base).entries;
}

/** The entries and, for a sync-collection report, the new sync token. */
export function readMultistatus(xml: string, base: string): { entries: DavEntry[]; syncToken: string | null } {
  // The text is already decoded, so the declaration says nothing more (and some parsers stumble on its quoting).
  const doc = new DOMParser().parseFromString(xml.replace(/^\uFEFF?\s*<\?xml[^>]*\?>/, ''), 'application/xml');
  if (doc.getElementsByTagName('parsererror').length || doc.documentElement?.localName !== 'multistatus' || doc.documentElement.namespaceURI !== DAV)
    throw new DavError('dav.malformed', 'not a multistatus');
  const entries: DavEntry[] = [];
  for (const response of children(doc.documentElement, DAV, 'response')) {
    const href = children(response, DAV, 'href')[0]?.textContent?.trim();
    if (!href) continue;
    const props: Element[] = [];
    for (const propstat of children(response, DAV, 'propstat')) {
      const status = children(propstat, DAV, 'status')[0]?.textContent ?? '';
      if (!/\s2\d\d(\s|$)/.test(status)) continue;
      for (const prop of children(propstat, DAV, 'prop')) props.push(...Array.from(prop.children));
    }
    const status = children(response, DAV, 'status')[0]?.textContent ?? '';
    entries.push({ href: new URL(href, base).href, props, gone: /\s404(\s|$)/.test(status) });
  }
  const token = children(doc.documentElement, DAV, 'sync-token')[0]?.textContent?.trim();
  return { entries, syncToken: token || null };
}

export function children(parent: Element, ns: string, name: string): Element[] {
  return Array.from(parent.children).filter((c) => c.namespaceURI === ns && c.localName === name);
}

export function prop(entry: DavEntry, ns: string, name: string): Element | undefined {
  return entry.props.find((p) => p.namespaceURI === ns && p.localName === name);
}

function hrefIn(entry: DavEntry | undefined, ns: string, name: string, base: string): string | undefined {
  const found = entry && prop(entry, ns, name);
  const href = found && children(found, DAV, 'href')[0]?.textContent?.trim();
  return href ? new URL(href, base).href : undefined;
}

export function propfind(props: string): string {
  return (
    `<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="${CALDAV}" xmlns:a="${APPLE}">` +
    `<d:prop>${props}</d:prop></d:propfind>`
  );
}

async function find(request: Requester, url: string, depth: '0' | '1', props: string): Promise<{ url: string; entries: DavEntry[] }> {
  const answer = await request('PROPFIND', url, { Depth: depth, 'Content-Type': 'application/xml; charset=utf-8' }, propfind(props));
  if (answer.status !== 207) throw statusError(answer.status);
  return { url: answer.url, entries: parseMultistatus(answer.body, answer.url) };
}

/** #rrggbb from a server's colour (#rgb, #rrggbb or #rrggbbaa); '' for anything else. */
export function calendarColor(text: string | null | undefined): string {
  const t = (text ?? '').trim().toLowerCase();
  if (/^#[0-9a-f]{6}([0-9a-f]{2})?$/.test(t)) return t.slice(0, 7);
  if (/^#[0-9a-f]{3}$/.test(t)) return '#' + [...t.slice(1)].map((c) => c + c).join('');
  return '';
}

/** The calendars of an account whose discovery starts at `start`. */
export async function discoverCalendars(request: Requester, start: string): Promise<RemoteCalendar[]> {
  const principalProp = '<d:current-user-principal/>';
  let principal: string | undefined;
  for (const url of [start, new URL('/.well-known/caldav', start).href]) {
    try {
      const found = await find(request, url, '0', principalProp);
      principal = hrefIn(found.entries[0], DAV, 'current-user-principal', found.url);
    } catch (error) {
      // A path that is not a DAV resource answers 404 or 405: try the next address.
      if (!(error instanceof DavError)) throw error;
    }
    if (principal) break;
  }
  if (!principal) throw new DavError('dav.noService');
  const homes = await find(request, principal, '0', '<c:calendar-home-set/>');
  const home = hrefIn(homes.entries[0], CALDAV, 'calendar-home-set', homes.url);
  if (!home) throw new DavError('dav.noService', 'no calendar home');
  const listed = await find(request, home, '1', '<d:resourcetype/><d:displayname/><a:calendar-color/><c:supported-calendar-component-set/>');
  const calendars: RemoteCalendar[] = [];
  for (const entry of listed.entries) {
    const type = prop(entry, DAV, 'resourcetype');
    if (!type || !children(type, CALDAV, 'calendar').length) continue;
    const components = prop(entry, CALDAV, 'supported-calendar-component-set');
    if (components && !children(components, CALDAV, 'comp').some((c) => c.getAttribute('name')?.toUpperCase() === 'VEVENT')) continue;
    const segment = decodeURIComponent(new URL(entry.href).pathname.split('/').filter(Boolean).pop() ?? '');
    calendars.push({
      href: entry.href,
      name: prop(entry, DAV, 'displayname')?.textContent?.trim() || segment,
      color: calendarColor(prop(entry, APPLE, 'calendar-color')?.textContent),
    });
  }
  return calendars;
}
