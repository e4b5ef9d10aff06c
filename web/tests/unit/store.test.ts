// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { render, showToast } = vi.hoisted(() => ({ render: vi.fn(), showToast: vi.fn() }));
vi.mock('../../src/frame/frame', () => ({ render }));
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
  firedReminders,
  loadEvents,
  moveEvent,
  newEventId,
  occursOn,
  updateEvent,
  type CalendarEvent,
  type EventFields,
} from '../../src/model/store';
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
/** The action of the most recent toast that had one. */
function lastUndo(): () => void {
  const call = showToast.mock.calls.findLast((c) => typeof c[2] === 'function');
  if (!call) throw new Error('no toast with an action');
  return call[2];
}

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
  firedReminders.clear();
  render.mockClear();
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
  it('lists all-day events first, then by start, ties in list order', () => {
    const a = ev({ title: 'A', start: '10:00' });
    const b = ev({ title: 'B', allDay: true, start: '', end: '' });
    const c = ev({ title: 'C', start: '09:00' });
    const d = ev({ title: 'D', start: '10:00' });
    const e = ev({ title: 'E', allDay: true, start: '', end: '' });
    const f = ev({ title: 'F', start: '10:00', date: '2025-03-03', repeat: 'weekly' });
    const g = ev({ title: 'G', allDay: true, start: '', end: '', date: '2025-01-10', repeat: 'monthly' });
    seed(a, b, c, d, e, f, g);
    duplicateEvent(a.id);
    const titles = eventsOn(parseDateKey('2025-03-10')).map((x) => x.title);
    expect(titles).toEqual(['B', 'E', 'G', 'C', 'A', 'D', 'F', 'A']);
    expect(eventsOn(parseDateKey('2025-03-10'))[7]).toBe(events[7]);
  });

  it('gives the same days and order as a full scan, also after changes', () => {
    seed(...randomEvents(250, 7));
    // Every third day over more than two years; the reference scan is slow by design.
    const days = Array.from({ length: 280 }, (_, i) => new Date(2023, 11, 20 + 3 * i));
    const listing = (query: (day: Date) => CalendarEvent[]) => days.map((day) => ids(query(day)).join(' ')).join('\n');
    const check = () => expect(listing(eventsOn)).toBe(listing((day) => referenceScan(events, day)));
    check();
    moveEvent(events[3].id, '2025-01-01', '2025-01-09', 600);
    updateEvent(events[10].id, { repeat: 'weekly', date: '2025-02-02' });
    deleteEvent(events[20].id);
    addEvent({ ...events[5], allDay: true, start: '', end: '', repeat: 'yearly' });
    // Direct pushes (tests, import) are noticed without being announced.
    events.push(ev({ date: '2025-02-02', start: '00:00' }));
    check();
  }, 30_000);
});

describe('changes', () => {
  it('adds records with new ids and stores them compactly in member order', () => {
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
    expect(addEvent(fields)).toBe(true);
    const id = events[0].id;
    expect(id).toMatch(/^[0-9a-z]{12}$/);
    expect(localStorage.getItem('cal.events')).toBe(
      `[{"id":"${id}","title":"Sync","loc":"Room 1","desc":"Bring \\"notes\\"","date":"2025-03-10","allDay":false,` +
        `"start":"09:15","end":"10:30","color":"#188038","repeat":"weekly","remind":15}]`,
    );
  });

  it('updates a record in its place and keeps its id', () => {
    const [a, b, c] = seed(ev(), ev(), ev());
    updateEvent(b.id, { title: 'New', id: 'hijack' } as Partial<EventFields>);
    expect(ids(events)).toEqual([a.id, b.id, c.id]);
    expect(events[1]).toMatchObject({ id: b.id, title: 'New', start: b.start, date: b.date });
    expect(stored()[1].title).toBe('New');
    updateEvent('missing', { title: 'x' });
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
  ])('deleting %s then %j and undoing puts it back at its old position counted now', (first, more, expected) => {
    seed(...'abcde'.split('').map((id) => ev({ id })));
    const dlg = document.getElementById('evDlg') as HTMLDialogElement;
    dlg.show();
    firedReminders.add('x2025-03-10');
    deleteEvent(first);
    expect(dlg.open).toBe(false);
    expect(render).toHaveBeenCalled();
    expect(showToast).toHaveBeenLastCalledWith('Event deleted', 'Undo', expect.any(Function));
    const undo = lastUndo();
    for (const id of more) deleteEvent(id);
    undo();
    expect(ids(events).join('')).toBe(expected);
    expect(ids(stored()).join('')).toBe(expected);
    expect(firedReminders.has('x2025-03-10')).toBe(true);
  });

  it('duplicates a record under a new id at the end', () => {
    const [a, b] = seed(ev({ repeat: 'monthly', remind: 5, color: eventColors[4] }), ev());
    firedReminders.add('k');
    duplicateEvent(a.id);
    expect(events).toHaveLength(3);
    expect(events[2]).toEqual({ ...a, id: events[2].id });
    expect(events[2].id).not.toBe(a.id);
    expect(ids(stored())).toEqual([a.id, b.id, events[2].id]);
    expect(firedReminders.size).toBe(0);
    expect(showToast).toHaveBeenLastCalledWith('Event duplicated');
    showToast.mockClear();
    duplicateEvent('missing');
    expect(events).toHaveLength(3);
    expect(showToast).not.toHaveBeenCalled();
  });

  it('appends imported records in one step', () => {
    seed(ev());
    firedReminders.add('k');
    expect(appendEvents([ev(), ev(), ev()])).toBe(true);
    expect(writes).toBe(1);
    expect(stored()).toHaveLength(4);
    expect(firedReminders.size).toBe(0);
  });

  it.each([
    ['add', () => addEvent(ev()), true],
    ['update', () => updateEvent('e0', { title: 'x' }), true],
    ['duplicate', () => duplicateEvent('e0'), true],
    ['move', () => moveEvent('e0', '2025-03-10', '2025-03-11'), true],
    ['append', () => appendEvents([ev()]), true],
    ['delete', () => deleteEvent('e0'), false],
    ['undo of a delete', () => (deleteEvent('e0'), firedReminders.add('k'), lastUndo()()), false],
    ['undo of a move', () => (moveEvent('e0', '2025-03-10', '2025-03-11'), firedReminders.add('k'), lastUndo()()), false],
  ])('%s clears firedReminders: %s', (_name, op, clears) => {
    seed(ev({ id: 'e0' }));
    firedReminders.add('k');
    op();
    expect(firedReminders.has('k')).toBe(!clears);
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
  ])('%s-%s (all-day %s) to %d gives %s-%s', (start, end, allDay, to, newStart, newEnd) => {
    seed(ev({ id: 'm', start, end, allDay, date: '2025-03-10' }));
    moveEvent('m', '2025-03-10', '2025-03-10', to);
    expect(events[0]).toMatchObject({ start: newStart, end: newEnd, date: '2025-03-10' });
    expect(stored()[0]).toMatchObject({ start: newStart, end: newEnd });
    expect(showToast).toHaveBeenLastCalledWith('Event moved', 'Undo', expect.any(Function));
  });

  it('shifts the record’s own date, so a dragged occurrence moves the whole series', () => {
    seed(ev({ id: 's', date: '2025-03-05', repeat: 'weekly' }));
    moveEvent('s', '2025-03-26', '2025-04-02');
    expect(events[0].date).toBe('2025-03-12');
    moveEvent('s', '2025-03-12', '2025-03-09');
    expect(events[0].date).toBe('2025-03-09');
  });

  it('does nothing for a zero shift without a new start, or an unknown id', () => {
    seed(ev({ id: 'z' }));
    const before = JSON.stringify(events);
    moveEvent('z', '2025-03-10', '2025-03-10');
    moveEvent('nope', '2025-03-10', '2025-03-12', 600);
    expect(JSON.stringify(events)).toBe(before);
    expect(localStorage.getItem('cal.events')).toBeNull();
    expect(showToast).not.toHaveBeenCalled();
    expect(render).not.toHaveBeenCalled();
  });

  it('undoes onto the record with that id as it is now', () => {
    seed(ev({ id: 'u', date: '2025-03-10', start: '09:00', end: '10:00' }));
    moveEvent('u', '2025-03-10', '2025-03-12', 14 * 60);
    const undo = lastUndo();
    updateEvent('u', { title: 'Renamed' });
    undo();
    expect(events[0]).toMatchObject({ id: 'u', title: 'Renamed', date: '2025-03-10', start: '09:00', end: '10:00' });
    expect(stored()[0]).toMatchObject({ title: 'Renamed', date: '2025-03-10', start: '09:00' });
  });

  it('undoes nothing once the record is gone', () => {
    const [, other] = seed(ev({ id: 'g' }), ev());
    moveEvent('g', '2025-03-10', '2025-03-12');
    const undo = lastUndo();
    deleteEvent('g');
    undo();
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
  ])('loads %s as an empty list and leaves storage untouched', (_name, text) => {
    seed(ev());
    if (text !== undefined) localStorage.setItem('cal.events', text);
    loadEvents();
    expect(events).toEqual([]);
    expect(eventsOn(parseDateKey('2025-03-10'))).toEqual([]);
    expect(localStorage.getItem('cal.events')).toBe(text ?? null);
  });

  it('loads a stored list', () => {
    const list = [ev(), ev({ repeat: 'daily', date: '2025-03-01' })];
    localStorage.setItem('cal.events', JSON.stringify(list));
    loadEvents();
    expect(events).toEqual(list);
    expect(eventsOn(parseDateKey('2025-03-10'))).toEqual(list);
  });

  it.each(['en', 'vi'])('keeps a change in memory and says so in %s when storage is full', (lang) => {
    applyLanguage(lang);
    localStorage.setItem('cal.events', '[]');
    storageFull = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failed = lang === 'en' ? 'Could not save: storage is full' : 'Không lưu được: bộ nhớ đã đầy';
    expect(addEvent(ev())).toBe(false);
    expect(events).toHaveLength(1);
    expect(showToast).toHaveBeenLastCalledWith(failed);
    deleteEvent(events[0].id);
    expect(events).toHaveLength(0);
    expect(showToast.mock.calls.map((c) => c[0])).toEqual([failed, failed, lang === 'en' ? 'Event deleted' : 'Đã xóa sự kiện']);
    expect(localStorage.getItem('cal.events')).toBe('[]');
  });
});
