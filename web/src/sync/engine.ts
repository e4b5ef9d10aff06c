// Two-way sync of one server calendar with the store. For every server item the database keeps
// a row beside the records: the item's href, entity tag and iCalendar text as last seen, and the
// records it was read into as they were then ("base"). A record that differs from its base, a
// base whose records are gone, and a record of the calendar without a row are what remains to be
// sent: the outbox is the database itself, so it survives a restart and needs no second copy.
import { readICalendar, writeICalendar } from '../exchange/ics';
import { nearestColor } from '../exchange/colors';
import { uidOf } from '../exchange/icsImport';
import { lastDay, lunarDays } from '../exchange/icsModel';
import type { DavResponse } from '../host/dav';
import { applySync, events, newEventId, normalised, storedMembers, storeVersion, type CalendarEvent } from '../model/store';
import { deleteItem, fetchItems, listCollection, putItem } from './collection';
import { davErrorKey } from './davErrors';
import type { Requester } from './discovery';
import { patchResource } from './patch';
import { decide, type Action, type LocalState } from './plan';

/** One shown calendar: its id in records (`cal`), its account and its collection URL. */
export interface SyncCalendar {
  id: string;
  account: string;
  href: string;
  /** The calendar's colour on the server ('' or none: the app's first colour). */
  color?: string;
}

interface ItemRow {
  key: string;
  cal: string;
  href: string;
  etag: string;
  ics: string;
  /** Record id -> the record's stored JSON when it last matched the server. */
  base: Record<string, string>;
}

interface TokenRow {
  key: string;
  cal: string;
  token: string;
}

type Row = ItemRow | TokenRow;

export interface SyncDeps {
  request(account: string, method: string, url: string, headers: Record<string, string>, body: string): Promise<DavResponse>;
  /** The stored bookkeeping rows, untrusted. */
  loadRows(): Promise<unknown[]>;
  now?: () => Date;
}

export interface SyncResult {
  pulled: number;
  pushed: number;
  deleted: number;
  /** Items changed on both sides: the server's version taken, the local one kept as a copy. */
  conflicts: number;
  /** Items the server holds that could not be read (text keys). */
  problems: string[];
  /** Something changed meanwhile (here or there): another round is due. */
  again: boolean;
}

/** Thrown when the database refused a write; nothing was lost, the round is tried again later. */
export class SaveFailed extends Error {}

const itemKey = (cal: string, href: string) => `item ${cal} ${href}`;
const tokenKey = (cal: string) => `token ${cal}`;
const json = (r: CalendarEvent) => JSON.stringify(r, storedMembers);
/** Answers about one item; anything else (offline, password, TLS) stops the round. */
const itemProblems = ['dav.403', 'dav.404', 'dav.507', 'dav.failed', 'dav.malformed'];
const isItem = (r: Row): r is ItemRow => 'href' in r;

function validRow(r: unknown): r is Row {
  if (!r || typeof r !== 'object') return false;
  const o = r as Record<string, unknown>;
  if (typeof o.key !== 'string' || typeof o.cal !== 'string') return false;
  if ('href' in o) return typeof o.href === 'string' && typeof o.etag === 'string' && typeof o.ics === 'string' && !!o.base && typeof o.base === 'object';
  return typeof o.token === 'string';
}

function utcStamp(d: Date): string {
  return d.toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
}

/**
 * The records of one server item, keeping the ids of the records it was read into before. An
 * event without a colour of its own takes `color`, its calendar's.
 */
export function toRecords(ics: string, cal: string, base: readonly CalendarEvent[], newId: () => string, color?: string): CalendarEvent[] {
  const { records } = readICalendar(new TextEncoder().encode(ics), { calendarColor: color });
  const masterIds = new Map(base.filter((b) => b.series === undefined).map((b) => [uidOf(b), b.id]));
  const overrideIds = new Map(base.filter((b) => b.series !== undefined).map((b) => [`${b.series}\u0000${b.orig}`, b.id]));
  const out: CalendarEvent[] = [];
  const masters = new Map<string, string>();
  for (const r of records) {
    if (r.series !== undefined) continue;
    const id = masterIds.get(r.uid!) ?? newId();
    masters.set(r.uid!, id);
    out.push(normalised({ ...r, id, cal }));
  }
  for (const r of records) {
    if (r.series === undefined) continue;
    const master = masters.get(r.series);
    if (!master) {
      const { series: _s, orig: _o, ...alone } = r;
      out.push(normalised({ ...alone, id: newId(), cal }));
      continue;
    }
    out.push(normalised({ ...r, id: overrideIds.get(`${master}\u0000${r.orig}`) ?? newId(), series: master, cal }));
  }
  return out;
}

/** The local version of an item kept beside the server's: new ids, on this computer, no longer the server's item. */
function copies(group: readonly CalendarEvent[], newId: () => string): CalendarEvent[] {
  const ids = new Map(group.map((e) => [e.id, newId()]));
  return group.map((e) => {
    const { uid: _u, seq: _q, stamp: _s, cal: _c, series, ...rest } = e;
    const copy = { ...rest, id: ids.get(e.id)! } as CalendarEvent;
    if (series !== undefined) copy.series = ids.get(series) ?? series;
    return normalised(copy);
  });
}

/** The calendar's records by the server item they belong to (a new series gets an item of its own). */
function groupsOf(cal: SyncCalendar, items: Map<string, ItemRow>): Map<string, CalendarEvent[]> {
  const mine = events.filter((e) => e?.cal === cal.id);
  const owner = new Map<string, string>();
  for (const row of items.values()) for (const id of Object.keys(row.base)) owner.set(id, row.href);
  const ids = new Set(mine.map((e) => e.id));
  const groups = new Map<string, CalendarEvent[]>();
  for (const e of mine) {
    const master = e.series !== undefined && ids.has(e.series) ? e.series : e.id;
    const href = owner.get(master) ?? owner.get(e.id) ?? new URL(`${encodeURIComponent(master)}.ics`, cal.href).href;
    const list = groups.get(href) ?? [];
    list.push(e);
    groups.set(href, list);
  }
  return groups;
}

function localState(row: ItemRow | undefined, group: readonly CalendarEvent[]): LocalState | undefined {
  if (!row) return group.length ? { changed: true, deleted: false } : undefined;
  if (!group.length) return { changed: false, deleted: true };
  const changed = group.length !== Object.keys(row.base).length || group.some((e) => row.base[e.id] !== json(e));
  return { changed, deleted: false };
}

export class Syncer {
  private rows: Map<string, Row> | null = null;

  constructor(private readonly deps: SyncDeps) {}

  private async loaded(): Promise<Map<string, Row>> {
    if (!this.rows) {
      const rows = new Map<string, Row>();
      for (const r of await this.deps.loadRows()) if (validRow(r)) rows.set(r.key, r);
      this.rows = rows;
    }
    return this.rows;
  }

  private async write(put: CalendarEvent[], removed: string[], rowsPut: Row[], rowsRemoved: string[], still?: () => boolean): Promise<boolean> {
    const done = await applySync(put, removed, { put: rowsPut, removed: rowsRemoved }, still);
    if (done === 'stale') return false;
    if (!done) throw new SaveFailed('the sync could not be saved');
    for (const r of rowsPut) this.rows!.set(r.key, r);
    for (const k of rowsRemoved) this.rows!.delete(k);
    return true;
  }

  /**
   * Takes a calendar off this computer (hidden, or its account removed): what matches the server
   * goes, with the bookkeeping; an event changed here and not yet sent stays, on this computer.
   * Returns how many events stayed.
   */
  async drop(cal: SyncCalendar): Promise<number> {
    const rows = await this.loaded();
    const items = new Map([...rows.values()].filter((r): r is ItemRow => isItem(r) && r.cal === cal.id).map((r) => [r.href, r]));
    const version = storeVersion();
    const removed: string[] = [];
    const kept: CalendarEvent[] = [];
    for (const [href, group] of groupsOf(cal, items)) {
      if (localState(items.get(href), group)?.changed) kept.push(...group.map((e) => normalised({ ...e, cal: undefined })));
      else removed.push(...group.map((e) => e.id));
    }
    const keys = [...rows.values()].filter((r) => r.cal === cal.id).map((r) => r.key);
    if (!kept.length && !removed.length && !keys.length) return 0;
    if (!(await this.write(kept, removed, [], keys, () => storeVersion() === version))) return this.drop(cal);
    return kept.length;
  }

  /** Calendar ids that the store or the bookkeeping still has. */
  async calendarsKept(): Promise<Set<string>> {
    const ids = new Set([...(await this.loaded()).values()].map((r) => r.cal));
    for (const e of events) if (e?.cal !== undefined) ids.add(e.cal);
    return ids;
  }

  /** One round: the server's changes in, then the local ones out. Throws when the server cannot be used. */
  async sync(cal: SyncCalendar): Promise<SyncResult> {
    const rows = await this.loaded();
    const result: SyncResult = { pulled: 0, pushed: 0, deleted: 0, conflicts: 0, problems: [], again: false };
    const request: Requester = (method, url, headers, body) => this.deps.request(cal.account, method, url, headers, body);
    const itemsNow = () => new Map([...rows.values()].filter((r): r is ItemRow => isItem(r) && r.cal === cal.id).map((r) => [r.href, r]));
    let items = itemsNow();
    const token = (rows.get(tokenKey(cal.id)) as TokenRow | undefined)?.token ?? null;
    // Events without a colour of their own show the calendar's: read so, and not written back as theirs.
    const color = cal.color ? nearestColor(cal.color) : undefined;

    const listing = await listCollection(request, cal.href, token);
    const remote = new Map<string, string>();
    if (!listing.complete) for (const [href, row] of items) remote.set(href, row.etag);
    for (const c of listing.changed) remote.set(c.href, c.etag);
    for (const href of listing.removed) remote.delete(href);

    const version = storeVersion();
    let groups = groupsOf(cal, items);
    const plan = new Map<string, Action>();
    for (const href of new Set([...remote.keys(), ...items.keys(), ...groups.keys()])) {
      const row = items.get(href);
      plan.set(href, decide(remote.get(href), row && { etag: row.etag }, localState(row, groups.get(href) ?? [])));
    }

    // The server's side first, in one transaction with the bookkeeping and the new token.
    const wanted = [...plan].filter(([, a]) => a === 'pull' || a === 'conflict').map(([href]) => href);
    const fetched = new Map((await fetchItems(request, cal.href, wanted)).map((i) => [i.href, i]));
    const taken = new Set<string>();
    const newId = () => {
      const id = newEventId(taken);
      taken.add(id);
      return id;
    };
    const put: CalendarEvent[] = [];
    const removed: string[] = [];
    const rowsPut: Row[] = [];
    const rowsRemoved: string[] = [];
    for (const [href, action] of plan) {
      const row = items.get(href);
      const group = groups.get(href) ?? [];
      const key = itemKey(cal.id, href);
      if (action === 'pull' || action === 'conflict') {
        const item = fetched.get(href);
        if (!item) {
          result.again = true; // gone since the listing
          continue;
        }
        let records: CalendarEvent[];
        try {
          const base = row ? Object.values(row.base).map((t) => JSON.parse(t) as CalendarEvent) : [];
          records = toRecords(item.ics, cal.id, base, newId, color);
        } catch (err) {
          console.warn('sync: unreadable item', href, err);
          result.problems.push('dav.malformed');
          continue;
        }
        if (action === 'conflict') {
          put.push(...copies(group, newId));
          result.conflicts++;
        }
        const kept = new Set(records.map((r) => r.id));
        for (const e of group) if (!kept.has(e.id)) removed.push(e.id);
        put.push(...records);
        rowsPut.push({ key, cal: cal.id, href, etag: item.etag, ics: item.ics, base: Object.fromEntries(records.map((r) => [r.id, json(r)])) });
        result.pulled++;
      } else if (action === 'deleteLocal') {
        removed.push(...group.map((e) => e.id));
        rowsRemoved.push(key);
        result.deleted++;
      } else if (action === 'forget' && row) rowsRemoved.push(key);
    }
    if (listing.token && listing.token !== token) rowsPut.push({ key: tokenKey(cal.id), cal: cal.id, token: listing.token });
    else if (!listing.token && token !== null) rowsRemoved.push(tokenKey(cal.id));
    if (put.length || removed.length || rowsPut.length || rowsRemoved.length) {
      if (!(await this.write(put, removed, rowsPut, rowsRemoved, () => storeVersion() === version))) {
        // A change here came in between: plan again with it.
        return { ...result, pulled: 0, deleted: 0, conflicts: 0, again: true };
      }
    }

    // Then the local side, item by item, each confirmed by the server before it is recorded.
    items = itemsNow();
    groups = groupsOf(cal, items);
    const now = this.deps.now?.() ?? new Date();
    for (const [href, action] of plan) {
      if (action !== 'push' && action !== 'recreate' && action !== 'deleteRemote') continue;
      const row = items.get(href);
      const group = groups.get(href) ?? [];
      const key = itemKey(cal.id, href);
      try {
        if (!group.length) {
          if (row) {
            await deleteItem(request, href, row.etag);
            await this.write([], [], [], [key]);
            result.deleted++;
          }
          continue;
        }
        const generated = writeICalendar(group, { now, lunarDays, lastDay, oneUid: true, calendarColor: color }).text;
        const fresh = action === 'recreate' || !row;
        const text = fresh ? generated : (patchResource(row.ics, Object.values(row.base).map((t) => JSON.parse(t)), group, generated, utcStamp(now)) ?? generated);
        let etag = await putItem(request, href, text, fresh ? null : row.etag);
        let ics = text;
        if (!etag) {
          // No entity tag in the answer: read back what the server keeps.
          const [back] = await fetchItems(request, cal.href, [href]);
          if (back) ({ etag, ics } = back);
        }
        await this.write([], [], [{ key, cal: cal.id, href, etag, ics, base: Object.fromEntries(group.map((e) => [e.id, json(e)])) }], []);
        result.pushed++;
      } catch (err) {
        const why = davErrorKey(err);
        // Changed on the server since the listing: the next round sees both versions.
        if (why === 'dav.412') result.again = true;
        // Refused for this item alone (a read-only calendar, a full quota): the others still go.
        else if (itemProblems.includes(why)) result.problems.push(why);
        else throw err;
      }
    }
    return result;
  }
}
