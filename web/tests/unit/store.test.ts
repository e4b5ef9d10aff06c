// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { showToast } = vi.hoisted(() => ({ showToast: vi.fn() }));
vi.mock('../../src/interaction/toasts', () => ({ showToast }));

import { applyLanguage } from '../../src/model/i18n';
import { parseDateKey } from '../../src/model/dates';
import {
  addEvent,
  appendEvents,
  deleteEvent,
  duplicateEvent,
  eventColors,
  events,
  eventsChanged,
  eventsOn,
  loadEvents,
  moveEvent,
  newEventId,
  occursOn,
  occurrencesOn,
  occurrencesOnUpTo,
  anyOn,
  setBackend,
  localStorageBackend,
  subscribe,
  unshownRecords,
  updateEvent,
  holdsDays,
  listIsWhole,
  wholeList,
  type CalendarEvent,
  type EventFields,
  type StoreChange,
} from '../../src/model/store';
import { firedReminders, rearm } from '../../src/reminders/reminders';
import { deleteWithUndo, duplicateWithToast, moveWithUndo } from '../../src/interaction/changes';
import { referenceScan, randomEvents } from './storeFixtures';
import { makeEvent } from '../fixtures';

let seq = 0;
function ev(fields: Partial<CalendarEvent> = {}): CalendarEvent {
  seq++;
  return makeEvent(`e${seq}`, { title: `Event ${seq}`, start: '09:00', end: '10:00', ...fields });
}
function seed(...list: CalendarEvent[]): CalendarEvent[] {
  events.splice(0, events.length, ...list);
  eventsChanged();
  return list;
}
const stored = (): CalendarEvent[] => JSON.parse(localStorage.getItem('cal.events') ?? 'null');
const ids = (list: CalendarEvent[]) => list.map((e) => e.id);
/** The action of the most recent toast that had one, run to its end. */
function lastUndo(): () => Promise<void> {
  const call = showToast.mock.calls.findLast((c) => typeof c[2] === 'function');
  if (!call) throw new Error('no toast with an action');
  return async () => {
    call[2]();
    await settled();
  };
}
/** Lets the store's queued changes and their answers run out. */
async function settled() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
// What subscribers hear, as the frame and the reminder scheduler would.
const heard: StoreChange[] = [];
subscribe((c) => heard.push(c));
subscribe(rearm);

// A storage that can be made to refuse writes. (happy-dom's Storage cannot be spied on and restored.)
let storageFull = false;
let writes = 0;
const realSetItem = localStorage.setItem.bind(localStorage);
Object.defineProperty(localStorage, 'setItem', {
  configurable: true,
  writable: true,
  value(key: string, text: string) {
    writes++;
    if (storageFull) throw new DOMException('full', 'QuotaExceededError');
    realSetItem(key, text);
  },
});

beforeEach(() => {
  storageFull = false;
  writes = 0;
  applyLanguage('en');
  localStorage.clear();
  document.body.innerHTML = '<div id="toasts" popover="manual"></div><dialog id="evDlg"></dialog>';
  seed();
  setBackend(localStorageBackend);
  firedReminders.clear();
  heard.length = 0;
  showToast.mockClear();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('occursOn', () => {
  it.each([
    ['none', '2024-03-10', '2024-03-10', true],
    ['none', '2024-03-10', '2024-03-11', false],
    ['daily', '2024-03-10', '2024-03-09', false],
    ['daily', '2024-03-10', '2024-06-18', true],
    ['weekly', '2024-03-10', '2024-03-17', true],
    ['weekly', '2024-03-10', '2024-03-18', false],
    ['weekly', '2024-03-10', '2024-03-03', false],
    ['weekly', '2023-12-27', '2024-01-03', true],
    ['monthly', '2024-01-31', '2024-02-29', false],
    ['monthly', '2024-01-31', '2024-03-31', true],
    ['monthly', '2024-01-31', '2024-04-30', false],
    ['monthly', '2024-01-30', '2024-02-29', false],
    ['monthly', '2024-01-30', '2024-03-30', true],
    ['yearly', '2024-02-29', '2025-02-28', false],
    ['yearly', '2024-02-29', '2025-03-01', false],
    ['yearly', '2024-02-29', '2026-02-28', false],
    ['yearly', '2024-02-29', '2028-02-29', true],
    ['yearly', '2024-05-05', '2025-05-05', true],
    ['yearly', '2024-05-05', '2025-06-05', false],
    ['fortnightly', '2024-03-10', '2024-03-10', true],
    ['fortnightly', '2024-03-10', '2024-03-24', false],
    ['', '2024-03-10', '2024-03-11', false],
  ])('%s from %s on %s: %s', (repeat, date, day, expected) => {
    const e = ev({ repeat, date });
    expect(occursOn(e, parseDateKey(day))).toBe(expected);
    seed(e);
    expect(eventsOn(parseDateKey(day))).toEqual(expected ? [e] : []);
  });

  it('never matches a record whose date cannot be read', () => {
    const e = ev({ date: 'soon', repeat: 'daily' });
    seed(e);
    expect(occursOn(e, parseDateKey('2024-03-10'))).toBe(false);
    expect(eventsOn(parseDateKey('2024-03-10'))).toEqual([]);
  });
});

describe('eventsOn', () => {
  it('lists all-day events first, then by start, ties in list order', async () => {
    const a = ev({ title: 'A', start: '10:00' });
    const b = ev({ title: 'B', allDay: true, start: '', end: '' });
    const c = ev({ title: 'C', start: '09:00' });
    const d = ev({ title: 'D', start: '10:00' });
    const e = ev({ title: 'E', allDay: true, start: '', end: '' });
    const f = ev({ title: 'F', start: '10:00', date: '2025-03-03', repeat: 'weekly' });
    const g = ev({ title: 'G', allDay: true, start: '', end: '', date: '2025-01-10', repeat: 'monthly' });
    seed(a, b, c, d, e, f, g);
    await duplicateEvent(a.id);
    const titles = eventsOn(parseDateKey('2025-03-10')).map((x) => x.title);
    expect(titles).toEqual(['B', 'E', 'G', 'C', 'A', 'D', 'F', 'A']);
    expect(eventsOn(parseDateKey('2025-03-10'))[7]).toBe(events[7]);
  });

  it('gives the same days and order as a full scan, also after changes', async () => {
    seed(...randomEvents(250, 7));
    // Every third day over more than two years; the reference scan is slow by design.
    const days = Array.from({ length: 280 }, (_, i) => new Date(2023, 11, 20 + 3 * i));
    const listing = (query: (day: Date) => CalendarEvent[]) => days.map((day) => ids(query(day)).join(' ')).join('\n');
    const check = () => expect(listing(eventsOn)).toBe(listing((day) => referenceScan(events, day)));
    check();
    await moveEvent(events[3].id, '2025-01-01', '2025-01-09', 600);
    await updateEvent(events[10].id, { repeat: 'weekly', date: '2025-02-02' });
    await deleteEvent(events[20].id);
    await addEvent({ ...events[5], allDay: true, start: '', end: '', repeat: 'yearly' });
    // Direct pushes (tests, import) are noticed without being announced.
    events.push(ev({ date: '2025-02-02', start: '00:00' }));
    check();
  }, 30_000);

  it('gives the first occurrences of a day and their number as the full list does, whatever the bound', () => {
    // Many plain series of each kind beside ones with intervals, ends and left-out days, and crowded days.
    const list = [...randomEvents(300, 11, 'rules'), ...randomEvents(300, 12)];
    for (let i = 0; i < 200; i++)
      list.push(ev({ date: '2025-01-0' + (1 + (i % 7)), repeat: ['daily', 'weekly', 'monthly'][i % 3], start: ['09:00', '08:00', ''][i % 3], allDay: i % 3 === 2 }));
    seed(...list);
    const days = Array.from({ length: 60 }, (_, i) => new Date(2024, 11, 28 + 7 * i));
    const page = (o: { event: CalendarEvent; date: string }[]) => o.map((x) => x.event.id + '@' + x.date).join(' ');
    for (const day of days)
      for (const [limit, which] of [[0], [1], [5], [40], [1000], [3, 'allDay'], [30, 'timed']] as const) {
        const full = occurrencesOn(day).filter((o) => which === undefined || !o.event.allDay === (which === 'timed'));
        const got = occurrencesOnUpTo(day, limit, which);
        expect([page(got.list), got.total]).toEqual([page(full.slice(0, limit)), full.length]);
        expect(anyOn(day)).toBe(occurrencesOn(day).length > 0);
      }
  });
});

describe('changes', () => {
  it('adds records with new ids and stores them compactly in member order', async () => {
    const fields = {
      remind: 15,
      repeat: 'weekly',
      color: eventColors[3],
      end: '10:30',
      start: '09:15',
      allDay: false,
      date: '2025-03-10',
      desc: 'Bring "notes"',
      loc: 'Room 1',
      title: 'Sync',
    } satisfies EventFields;
    expect(await addEvent(fields)).toBe(true);
    expect(heard).toEqual([{ kind: 'change', ids: [events[0].id] }]);
    const id = events[0].id;
    expect(id).toMatch(/^[0-9a-z]{12}$/);
    expect(localStorage.getItem('cal.events')).toBe(
      `[{"id":"${id}","title":"Sync","loc":"Room 1","desc":"Bring \\"notes\\"","date":"2025-03-10","allDay":false,` +
        `"start":"09:15","end":"10:30","color":"#188038","repeat":"weekly","remind":15}]`,
    );
  });

  it('updates a record in its place and keeps its id', async () => {
    const [a, b, c] = seed(ev(), ev(), ev());
    await updateEvent(b.id, { title: 'New', id: 'hijack' } as Partial<EventFields>);
    expect(ids(events)).toEqual([a.id, b.id, c.id]);
    expect(events[1]).toMatchObject({ id: b.id, title: 'New', start: b.start, date: b.date });
    expect(stored()[1].title).toBe('New');
    await updateEvent('missing', { title: 'x' });
    expect(events.map((e) => e.title)).toEqual([a.title, 'New', c.title]);
  });

  it.each([
    // deleted, also deleted before the undo, expected order after the undo
    ['c', [], 'abcde'],
    ['a', [], 'abcde'],
    ['e', [], 'abcde'],
    ['c', ['a'], 'bdce'],
    ['c', ['a', 'b'], 'dec'],
    ['d', ['a', 'b', 'c'], 'ed'],
  ])('deleting %s then %j and undoing puts it back at its old position counted now', async (first, more, expected) => {
    seed(...'abcde'.split('').map((id) => ev({ id })));
    const dlg = document.getElementById('evDlg') as HTMLDialogElement;
    dlg.show();
    firedReminders.add('x2025-03-10');
    await deleteWithUndo(first);
    expect(dlg.open).toBe(false);
    expect(heard).toEqual([{ kind: 'delete', ids: [first] }]);
    expect(showToast).toHaveBeenLastCalledWith('Event deleted', 'Undo', expect.any(Function));
    const undo = lastUndo();
    for (const id of more) await deleteEvent(id);
    await undo();
    expect(heard.at(-1)).toEqual({ kind: 'undo', ids: [first] });
    expect(ids(events).join('')).toBe(expected);
    expect(ids(stored()).join('')).toBe(expected);
    expect(firedReminders.has('x2025-03-10')).toBe(true);
  });

  it('duplicates a record under a new id at the end', async () => {
    const [a, b] = seed(ev({ repeat: 'monthly', remind: 5, color: eventColors[4] }), ev());
    const dlg = document.getElementById('evDlg') as HTMLDialogElement;
    dlg.show();
    firedReminders.add(`${a.id}2025-03-10`);
    await duplicateWithToast(a.id);
    expect(dlg.open).toBe(false);
    expect(events).toHaveLength(3);
    expect(events[2]).toEqual({ ...a, id: events[2].id });
    expect(events[2].id).not.toBe(a.id);
    expect(ids(stored())).toEqual([a.id, b.id, events[2].id]);
    // The copy is another event: the original's reminder stays fired.
    expect(firedReminders.has(`${a.id}2025-03-10`)).toBe(true);
    expect(showToast).toHaveBeenLastCalledWith('Event duplicated');
    showToast.mockClear();
    await duplicateWithToast('missing');
    expect(events).toHaveLength(3);
    expect(showToast).not.toHaveBeenCalled();
  });

  it('appends imported records in one step', async () => {
    seed(ev());
    const added = [ev(), ev(), ev()];
    expect(await appendEvents(added)).toBe(true);
    expect(writes).toBe(1);
    expect(stored()).toHaveLength(4);
    expect(heard).toEqual([{ kind: 'change', ids: ids(added) }]);
  });

  // A change re-arms only the changed event's reminders; the other event's stays fired.
  it.each([
    ['update', true, () => updateEvent('e0', { title: 'x' })],
    ['move', true, () => moveEvent('e0', '2025-03-10', '2025-03-11')],
    ['add', false, () => addEvent(ev())],
    ['duplicate', false, () => duplicateEvent('e0')],
    ['append', false, () => appendEvents([ev()])],
    ['delete', false, () => deleteEvent('e0')],
    ['undo of a delete', false, async () => (await deleteEvent('e0'))!.undo!()],
    ['undo of a move', false, async () => {
      const { undo } = (await moveEvent('e0', '2025-03-10', '2025-03-11'))!;
      firedReminders.add('e02025-03-10');
      return undo!();
    }],
  ])('%s re-arms e0 (%s), and never another event', async (_name, rearms, op) => {
    seed(ev({ id: 'e0' }), ev({ id: 'e1' }));
    firedReminders.add('e02025-03-10').add('e12025-03-10');
    await op();
    expect(firedReminders.has('e02025-03-10')).toBe(!rearms);
    expect(firedReminders.has('e12025-03-10')).toBe(true);
  });
});

describe('moveEvent', () => {
  it.each([
    // start, end, allDay, new start, expected start, expected end
    ['10:00', '11:00', false, 1440, '23:45', '23:59'],
    ['22:00', '23:30', false, 1380, '23:00', '23:59'],
    ['10:00', '', false, 810, '13:30', ''],
    ['10:00', '09:00', false, 600 + 75, '11:15', '11:15'],
    ['10:00', '10:00', false, 480, '08:00', '08:00'],
    ['10:00', '10:45', false, -30, '00:00', '00:45'],
    ['', '', true, 600, '', ''],
  ])('%s-%s (all-day %s) to %d gives %s-%s', async (start, end, allDay, to, newStart, newEnd) => {
    seed(ev({ id: 'm', start, end, allDay, date: '2025-03-10' }));
    await moveWithUndo('m', '2025-03-10', '2025-03-10', to);
    expect(events[0]).toMatchObject({ start: newStart, end: newEnd, date: '2025-03-10' });
    expect(stored()[0]).toMatchObject({ start: newStart, end: newEnd });
    expect(showToast).toHaveBeenLastCalledWith('Event moved', 'Undo', expect.any(Function));
  });

  it('shifts the record’s own date, so a dragged occurrence moves the whole series', async () => {
    seed(ev({ id: 's', date: '2025-03-05', repeat: 'weekly' }));
    await moveEvent('s', '2025-03-26', '2025-04-02');
    expect(events[0].date).toBe('2025-03-12');
    await moveEvent('s', '2025-03-12', '2025-03-09');
    expect(events[0].date).toBe('2025-03-09');
  });

  it('does nothing for a zero shift without a new start, or an unknown id', async () => {
    seed(ev({ id: 'z' }));
    const before = JSON.stringify(events);
    await moveWithUndo('z', '2025-03-10', '2025-03-10');
    await moveWithUndo('nope', '2025-03-10', '2025-03-12', 600);
    expect(JSON.stringify(events)).toBe(before);
    expect(localStorage.getItem('cal.events')).toBeNull();
    expect(showToast).not.toHaveBeenCalled();
    expect(heard).toEqual([]);
  });

  it('undoes onto the record with that id as it is now', async () => {
    seed(ev({ id: 'u', date: '2025-03-10', start: '09:00', end: '10:00' }));
    await moveWithUndo('u', '2025-03-10', '2025-03-12', 14 * 60);
    expect(showToast).toHaveBeenLastCalledWith('Event moved', 'Undo', expect.any(Function));
    const undo = lastUndo();
    await updateEvent('u', { title: 'Renamed' });
    await undo();
    expect(events[0]).toMatchObject({ id: 'u', title: 'Renamed', date: '2025-03-10', start: '09:00', end: '10:00' });
    expect(stored()[0]).toMatchObject({ title: 'Renamed', date: '2025-03-10', start: '09:00' });
  });

  it('undoes nothing once the record is gone', async () => {
    const [, other] = seed(ev({ id: 'g' }), ev());
    await moveWithUndo('g', '2025-03-10', '2025-03-12');
    const undo = lastUndo();
    await deleteEvent('g');
    await undo();
    expect(events).toEqual([other]);
  });
});

describe('newEventId', () => {
  it('is unique within a burst in one millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(Date.UTC(2025, 2, 10, 12));
    const stamp = Date.UTC(2025, 2, 10, 12).toString(36);
    const made = Array.from({ length: 5000 }, () => newEventId());
    expect(new Set(made).size).toBe(5000);
    for (const id of made) expect(id).toMatch(new RegExp(`^${stamp}[0-9a-z]{4}$`));
  });

  it('draws again while the id is taken by an event or by the caller', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_000_000_000_000);
    const stamp = (1_000_000_000_000).toString(36);
    // 0 gives the digit "0", 0.999 the digit "z".
    const draws = [0, 0, 0, 0, 0.999, 0.999, 0.999, 0.999, 0.5, 0.5, 0.5, 0.5];
    vi.spyOn(Math, 'random').mockImplementation(() => draws.shift() ?? 0.25);
    seed(ev({ id: `${stamp}0000` }));
    expect(newEventId(new Set([`${stamp}zzzz`]))).toBe(`${stamp}iiii`);
  });
});

describe('storage', () => {
  it.each([
    ['absent', undefined],
    ['not JSON', '[{"id":'],
    ['null', 'null'],
    ['an object', '{"id":"a"}'],
    ['a number', '42'],
  ])('loads %s as an empty list and leaves storage untouched', async (_name, text) => {
    seed(ev());
    if (text !== undefined) localStorage.setItem('cal.events', text);
    await loadEvents();
    expect(events).toEqual([]);
    expect(eventsOn(parseDateKey('2025-03-10'))).toEqual([]);
    expect(localStorage.getItem('cal.events')).toBe(text ?? null);
  });

  it('loads a stored list', async () => {
    const list = [ev(), ev({ repeat: 'daily', date: '2025-03-01' })];
    localStorage.setItem('cal.events', JSON.stringify(list));
    await loadEvents();
    expect(heard).toEqual([{ kind: 'load', ids: [] }]);
    expect(events).toEqual(list);
    expect(eventsOn(parseDateKey('2025-03-10'))).toEqual(list);
  });

  it.each(['en', 'vi'])('leaves the list as it was and says so in %s when storage is full', async (lang) => {
    applyLanguage(lang);
    const kept = seed(ev({ id: 'k' }));
    localStorage.setItem('cal.events', '[]');
    storageFull = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failed = lang === 'en' ? 'Could not save: storage is full' : 'Không lưu được: bộ nhớ đã đầy';
    expect(await addEvent(ev())).toBe(false);
    expect(await updateEvent('k', { title: 'x' })).toBe(false);
    expect(events).toEqual(kept);
    await deleteWithUndo('k');
    await duplicateWithToast('k');
    await moveWithUndo('k', '2025-03-10', '2025-03-11');
    expect(events).toEqual(kept);
    expect(events[0].title).toBe(kept[0].title);
    // Only the failure is told: no "deleted", "duplicated" or "moved", and no Undo.
    expect(showToast.mock.calls).toEqual([[failed], [failed], [failed]]);
    expect(heard).toEqual([]);
    expect(localStorage.getItem('cal.events')).toBe('[]');
  });

  // The host's rejection names its class ("full: ...", see host/db.ts); the toast says that reason.
  it.each([
    ['full', 'Could not save: storage is full', 'Không lưu được: bộ nhớ đã đầy'],
    ['readonly', 'Could not save: the data folder is read-only', 'Không lưu được: thư mục dữ liệu chỉ cho phép đọc'],
    ['locked', 'Could not save: another program is using the event database', 'Không lưu được: một chương trình khác đang dùng cơ sở dữ liệu sự kiện'],
    ['corrupt', 'Could not save: the event database is damaged', 'Không lưu được: cơ sở dữ liệu sự kiện bị hỏng'],
    [undefined, 'Could not save: the change did not reach the disk', 'Không lưu được: thay đổi chưa được ghi vào đĩa'],
  ])('says why a write failed (%s) in both languages, and claims nothing', async (reason, en, vi_) => {
    const refuse = async () => {
      throw Object.assign(new Error('refused'), reason ? { reason } : {});
    };
    setBackend({ load: async () => [ev({ id: 'k' })], commit: refuse, replaceAll: refuse });
    await loadEvents();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const [lang, text] of [['en', en], ['vi', vi_]]) {
      applyLanguage(lang);
      showToast.mockClear();
      await duplicateWithToast('k');
      await moveWithUndo('k', '2025-03-10', '2025-03-12');
      expect(showToast.mock.calls).toEqual([[text], [text]]);
    }
    expect(ids(events)).toEqual(['k']);
  });

  it('commits through the backend that is set, and tells it what changed', async () => {
    const calls: [string[], string[], string[]][] = [];
    let fail = false;
    setBackend({
      load: async () => [ev({ id: 'b1' })],
      async commit(put, removed, all) {
        await Promise.resolve();
        if (fail) throw new Error('disk full');
        calls.push([ids([...put]), [...removed], ids([...all])]);
      },
      replaceAll: async () => {},
    });
    await loadEvents();
    expect(ids(events)).toEqual(['b1']);
    await updateEvent('b1', { title: 'T' });
    const { undo } = (await deleteEvent('b1'))!;
    expect(events).toEqual([]);
    await undo!();
    expect(calls).toEqual([
      [['b1'], [], ['b1']],
      [[], ['b1'], []],
      [['b1'], [], ['b1']],
    ]);
    fail = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await deleteEvent('b1')).toEqual({ saved: false, undo: expect.any(Function) });
    expect(ids(events)).toEqual(['b1']);
    expect(localStorage.getItem('cal.events')).toBeNull();
  });

  describe('the days shown first', () => {
    const days = { from: '2025-03-01', to: '2025-04-15' };
    function twoStep(first: CalendarEvent[], all: () => Promise<unknown[]>, whole = false) {
      const backend = {
        asked: [] as string[],
        committed: [] as string[][],
        async loadDays(from: string, to: string) {
          backend.asked.push(`${from}..${to}`);
          return { records: first, whole };
        },
        load: () => (backend.asked.push('all'), all()),
        async commit(_put: readonly CalendarEvent[], _removed: readonly string[], list: readonly CalendarEvent[]) {
          backend.committed.push(ids([...list]));
        },
        replaceAll: async () => {},
      };
      setBackend(backend);
      return backend;
    }

    it('reads the rest once told, and a change made meanwhile waits for the whole list', async () => {
      const a = ev({ id: 'a' }), b = ev({ id: 'b', date: '2027-01-01' });
      const backend = twoStep([a], async () => [a, b]);
      let drawn!: () => void;
      await loadEvents(days, new Promise<void>((r) => (drawn = r)));
      expect(ids(events)).toEqual(['a']);
      expect(listIsWhole()).toBe(false);
      const edit = updateEvent('a', { title: 'edited' });
      await new Promise((r) => setTimeout(r, 10));
      expect(backend.asked).toEqual(['2025-03-01..2025-04-15']);
      expect(backend.committed).toEqual([]);
      drawn();
      expect(await wholeList()).toBe(true);
      expect(await edit).toBe(true);
      expect(backend.asked).toEqual(['2025-03-01..2025-04-15', 'all']);
      expect(backend.committed).toEqual([['a', 'b']]);
      expect(events.map((e) => [e.id, e.title])).toEqual([['a', 'edited'], ['b', b.title]]);
      expect(heard.map((h) => h.kind)).toEqual(['load', 'load', 'change']);
    });

    it('reads the rest at once when days beyond the first are to be drawn', async () => {
      const backend = twoStep([ev({ id: 'a' })], async () => [ev({ id: 'a' }), ev({ id: 'b' })]);
      await loadEvents(days, new Promise(() => {}));
      expect(holdsDays('2025-03-10', '2025-04-15')).toBe(true);
      await new Promise((r) => setTimeout(r, 10));
      expect(backend.asked).toEqual(['2025-03-01..2025-04-15']);
      expect(holdsDays('2025-04-01', '2025-05-12')).toBe(false);
      expect(await wholeList()).toBe(true);
      expect(holdsDays('2025-04-01', '2025-05-12')).toBe(true);
      expect(ids(events)).toEqual(['a', 'b']);
    });

    it('keeps the first days and says the list is not whole when the rest cannot be read', async () => {
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      twoStep([ev({ id: 'a' })], async () => {
        throw new Error('database gone');
      });
      await loadEvents(days);
      expect(await wholeList()).toBe(false);
      expect(listIsWhole()).toBe(false);
      expect(ids(events)).toEqual(['a']);
      // Nothing more is coming: other days are drawn with what there is, not waited for.
      expect(holdsDays('2030-01-01', '2030-01-31')).toBe(true);
    });

    it('is the whole load when the backend read every record all the same', async () => {
      const backend = twoStep([ev({ id: 'a' }), ev({ id: 'b' })], async () => [], true);
      await loadEvents(days);
      expect(listIsWhole()).toBe(true);
      expect(await wholeList()).toBe(true);
      expect(backend.asked).toEqual(['2025-03-01..2025-04-15']);
      expect(ids(events)).toEqual(['a', 'b']);
    });
  });

  it('runs changes one after another, each on the list the previous one left', async () => {
    seed(ev({ id: 'a' }));
    const pending = [updateEvent('a', { title: 'one' }), moveEvent('a', '2025-03-10', '2025-03-12'), updateEvent('a', { loc: 'here' })];
    await Promise.all(pending);
    expect(events[0]).toMatchObject({ title: 'one', date: '2025-03-12', loc: 'here' });
    expect(stored()[0]).toMatchObject({ title: 'one', date: '2025-03-12', loc: 'here' });
  });
});

describe('stored records that cannot be drawn', () => {
  it('are kept in the list and counted, the others load as they are', async () => {
    const good = ev({ id: 'good' });
    localStorage.setItem('cal.events', JSON.stringify([good, 7, { id: 'n', date: 20250310 }, null, { id: 'x', date: 'soon' }]));
    await loadEvents();
    expect(unshownRecords()).toBe(4);
    expect(events.map((e) => e.id)).toEqual(['good', 'n', 'x']);
    expect(eventsOn(parseDateKey('2025-03-10')).map((e) => e.id)).toEqual(['good']);
  });
});
