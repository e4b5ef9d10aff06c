// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { calendarColor, discoverCalendars, parseMultistatus, type Requester } from '../../src/sync/discovery';
import { davErrorKey, DavError } from '../../src/sync/davErrors';

// A server that names its namespaces its own way, answers with relative hrefs and reports a missing property.
const home = `<?xml version="1.0"?>
<x:multistatus xmlns:x="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:ic="http://apple.com/ns/ical/">
 <x:response><x:href>/dav/calendars/alice/</x:href>
  <x:propstat><x:prop><x:resourcetype><x:collection/></x:resourcetype></x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>
 <x:response><x:href>/dav/calendars/alice/work%20stuff/</x:href>
  <x:propstat><x:prop><x:resourcetype><x:collection/><cal:calendar/></x:resourcetype><ic:calendar-color>#FF8800CC</ic:calendar-color>
   <cal:supported-calendar-component-set><cal:comp name="VEVENT"/><cal:comp name="VTODO"/></cal:supported-calendar-component-set></x:prop>
   <x:status>HTTP/1.1 200 OK</x:status></x:propstat>
  <x:propstat><x:prop><x:displayname/></x:prop><x:status>HTTP/1.1 404 Not Found</x:status></x:propstat></x:response>
 <x:response><x:href>tasks/</x:href>
  <x:propstat><x:prop><x:resourcetype><x:collection/><cal:calendar/></x:resourcetype><x:displayname>Tasks</x:displayname>
   <cal:supported-calendar-component-set><cal:comp name="VTODO"/></cal:supported-calendar-component-set></x:prop>
   <x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>
 <x:response><x:href>/dav/calendars/alice/family/</x:href>
  <x:propstat><x:prop><x:resourcetype><x:collection/><cal:calendar/></x:resourcetype><x:displayname> Family </x:displayname></x:prop>
   <x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>
</x:multistatus>`;

const principal = (prop: string, href: string) =>
  `<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><response><href>/x</href><propstat><prop><${prop}><href>${href}</href></${prop}></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>`;

describe('CalDAV discovery', () => {
  it('reads entries and only the properties the server found', () => {
    const entries = parseMultistatus(home, 'https://cal.example.org/dav/calendars/alice/');
    expect(entries.map((e) => e.href)).toEqual([
      'https://cal.example.org/dav/calendars/alice/',
      'https://cal.example.org/dav/calendars/alice/work%20stuff/',
      'https://cal.example.org/dav/calendars/alice/tasks/',
      'https://cal.example.org/dav/calendars/alice/family/',
    ]);
    expect(entries[1].props.map((p) => p.localName)).toEqual(['resourcetype', 'calendar-color', 'supported-calendar-component-set']);
  });

  it.each(['<html><body>Login</body></html>', '<multistatus xmlns="DAV:"><response>', ''])('refuses a body that is not a multistatus: %j', (body) => {
    expect(() => parseMultistatus(body, 'https://cal.example.org/')).toThrow(DavError);
  });

  it('walks from the well-known address to the calendars with events', async () => {
    const asked: string[] = [];
    const request: Requester = async (method, url) => {
      asked.push(`${method} ${url}`);
      const answer = (body: string, at = url) => ({ status: 207, url: at, headers: {}, body });
      if (url === 'https://cal.example.org/') return { status: 404, url, headers: {}, body: '' };
      if (url.endsWith('/.well-known/caldav')) return answer(principal('current-user-principal', '/dav/principals/alice/'), 'https://cal.example.org/dav/');
      if (url.endsWith('/principals/alice/')) return answer(principal('C:calendar-home-set', '/dav/calendars/alice/'));
      return answer(home);
    };
    expect(await discoverCalendars(request, 'https://cal.example.org/')).toEqual([
      { href: 'https://cal.example.org/dav/calendars/alice/work%20stuff/', name: 'work stuff', color: '#ff8800' },
      { href: 'https://cal.example.org/dav/calendars/alice/family/', name: 'Family', color: '' },
    ]);
    expect(asked).toEqual([
      'PROPFIND https://cal.example.org/',
      'PROPFIND https://cal.example.org/.well-known/caldav',
      'PROPFIND https://cal.example.org/dav/principals/alice/',
      'PROPFIND https://cal.example.org/dav/calendars/alice/',
    ]);
  });

  it('says so when no address leads to a principal', async () => {
    const request: Requester = async (_m, url) => ({ status: 404, url, headers: {}, body: '' });
    await expect(discoverCalendars(request, 'https://cal.example.org/')).rejects.toMatchObject({ key: 'dav.noService' });
  });

  it('passes on what the host refused', async () => {
    const request: Requester = () => Promise.reject(new Error('unauthorized: the server refused the user name or password'));
    await expect(discoverCalendars(request, 'https://cal.example.org/').catch(davErrorKey)).resolves.toBe('dav.auth');
  });

  it.each([
    ['#FF8800', '#ff8800'],
    ['#ff8800cc', '#ff8800'],
    ['#f80', '#ff8800'],
    ['red', ''],
    ['', ''],
  ])('takes the colour %j as %j', (text, color) => expect(calendarColor(text)).toBe(color));

  it.each([
    ['unauthorized: x', 'dav.auth'],
    ['unreachable: Could not connect', 'dav.offline'],
    ['tls: Unacceptable TLS certificate', 'dav.tls'],
    ['redirect refused: the server sent the request on to https://x', 'dav.redirect'],
    ['insecure address: x', 'dav.insecure'],
    ['something else', 'dav.failed'],
  ])('names the host failure %j', (message, key) => expect(davErrorKey(new Error(message))).toBe(key));
});
