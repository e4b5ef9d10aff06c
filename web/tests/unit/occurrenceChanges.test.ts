// @vitest-environment happy-dom
// Changing, deleting and moving one occurrence, this and the following ones, or the whole series;
// each taken back by Undo.
import { beforeEach, describe, expect, it } from 'vitest';
import { parseDateKey } from '../../src/model/dates';
import {
  changeOccurrence,
  deleteOccurrence,
  events,
  eventsChanged,
  expand,
  localStorageBackend,
  moveOccurrence,
  occurrenceOf,
  occurrencesBetween,
  setBackend,
  type CalendarEvent,
} from '../../src/model/store';
import { makeEvent } from '../fixtures';

// A class on Mondays and Wednesdays from 5 January 2026, ten times, 18:00 to 19:30.
const klass = () => makeEvent('k', { title: 'Class', date: '2026-01-05', start: '18:00', end: '19:30', repeat: 'weekly', rule: { days: [1, 3], count: 10 } });
const other = () => makeEvent('o', { title: 'Other', date: '2026-01-07', start: '08:00', end: '09:00' });

/** Every occurrence in January and February 2026 as "title date start". */
const shown = () =>
  occurrencesBetween(parseDateKey('2026-01-01'), parseDateKey('2026-02-28')).map((o) => `${o.event.title} ${o.date} ${o.event.start}`);
const stored = (): CalendarEvent[] => JSON.parse(localStorage.getItem('cal.events')!);

let before: string[];
beforeEach(() => {
  setBackend(localStorageBackend);
  localStorage.clear();
  events.splice(0, events.length, klass(), other());
  eventsChanged();
  before = shown();
});

describe('one occurrence', () => {
  it('the editor can get the occurrence a chip stands on', () => {
    expect(occurrenceOf('k', '2026-01-14')).toMatchObject({ date: '2026-01-14', orig: '2026-01-14' });
    expect(occurrenceOf('k', '2026-01-13')).toBeNull();
  });

  it('"this": a changed copy bound to the series, the day left out of it; Undo restores both', async () => {
    const change = (await changeOccurrence('k', '2026-01-14', 'this', { title: 'Exam', date: '2026-01-15', start: '10:00', end: '12:00' }))!;
    expect(change.saved).toBe(true);
    expect(events.map((e) => e.id)).toEqual(['k', events[1].id, 'o']);
    expect(events[0].exdates).toEqual(['2026-01-14']);
    expect(events[1]).toMatchObject({ title: 'Exam', date: '2026-01-15', start: '10:00', repeat: 'none', series: 'k', orig: '2026-01-14' });
    expect(events[1].rule).toBeUndefined();
    const now = shown();
    expect(now).toContain('Exam 2026-01-15 10:00');
    expect(now).not.toContain('Class 2026-01-14 18:00');
    // The count still ends the series where it ended.
    expect(now.filter((s) => s.startsWith('Class'))).toHaveLength(9);
    expect(stored()).toEqual(events);
    await change.undo!();
    expect(shown()).toEqual(before);
    expect(events).toEqual([klass(), other()]);
  });

  it('"this" on a replaced occurrence changes only it; deleting it keeps the day left out', async () => {
    await changeOccurrence('k', '2026-01-14', 'this', { title: 'Exam' });
    const copy = events[1].id;
    await changeOccurrence(copy, '2026-01-14', 'this', { start: '17:00' });
    expect(events[1]).toMatchObject({ id: copy, title: 'Exam', start: '17:00', series: 'k' });
    const deleted = (await deleteOccurrence(copy, '2026-01-14', 'this'))!;
    expect(events.map((e) => e.id)).toEqual(['k', 'o']);
    expect(shown()).not.toContain('Class 2026-01-14 18:00');
    await deleted.undo!();
    expect(events[1]).toMatchObject({ id: copy, title: 'Exam', start: '17:00' });
  });

  it('deleting "this" leaves the day out; Undo brings it back', async () => {
    const change = (await deleteOccurrence('k', '2026-01-19', 'this'))!;
    expect(events[0].exdates).toEqual(['2026-01-19']);
    expect(shown()).toEqual(before.filter((s) => s !== 'Class 2026-01-19 18:00'));
    await change.undo!();
    expect(shown()).toEqual(before);
  });

  it('moving "this" by dragging to another day and time', async () => {
    await moveOccurrence('k', '2026-01-21', '2026-01-22', 'this', 9 * 60);
    expect(shown()).toContain('Class 2026-01-22 09:00');
    expect(shown()).not.toContain('Class 2026-01-21 18:00');
    expect(events[1]).toMatchObject({ date: '2026-01-22', start: '09:00', end: '10:30', series: 'k', orig: '2026-01-21' });
  });
});

describe('this and following', () => {
  it('ends the series the day before and starts a new one there, counting on; Undo restores', async () => {
    await changeOccurrence('k', '2026-01-14', 'this', { title: 'Exam' });
    const change = (await changeOccurrence('k', '2026-01-19', 'following', { start: '19:00', end: '20:30' }))!;
    const [old, next] = events;
    expect(old.rule).toEqual({ days: [1, 3], count: 4 });
    expect(next).toMatchObject({ date: '2026-01-19', start: '19:00', rule: { days: [1, 3], count: 6 } });
    const classes = shown().filter((s) => s.startsWith('Class'));
    expect(classes).toEqual([
      'Class 2026-01-05 18:00',
      'Class 2026-01-07 18:00',
      'Class 2026-01-12 18:00',
      'Class 2026-01-19 19:00',
      'Class 2026-01-21 19:00',
      'Class 2026-01-26 19:00',
      'Class 2026-01-28 19:00',
      'Class 2026-02-02 19:00',
      'Class 2026-02-04 19:00',
    ]);
    await change.undo!();
    expect(events.map((e) => e.id)).toEqual(['k', events[1].id, 'o']);
    expect(events[0].rule).toEqual({ days: [1, 3], count: 10 });
  });

  it('a replaced occurrence after the split follows the new series', async () => {
    await changeOccurrence('k', '2026-01-28', 'this', { title: 'Exam' });
    await changeOccurrence('k', '2026-01-19', 'following', { title: 'Class B' });
    const next = events.find((e) => e.title === 'Class B')!;
    expect(events.find((e) => e.title === 'Exam')).toMatchObject({ series: next.id, orig: '2026-01-28' });
    expect(next.exdates).toEqual(['2026-01-28']);
    expect(events[0].exdates).toBeUndefined();
  });

  it('deleting this and following ends the series and removes their replacements; Undo restores', async () => {
    events.splice(0, 1, makeEvent('k', { title: 'Class', date: '2026-01-05', start: '18:00', end: '19:30', repeat: 'weekly', rule: { days: [1, 3] } }));
    eventsChanged();
    await changeOccurrence('k', '2026-02-02', 'this', { title: 'Exam' });
    const all = shown();
    const change = (await deleteOccurrence('k', '2026-01-26', 'following'))!;
    expect(events[0].rule).toEqual({ days: [1, 3], until: '2026-01-25' });
    expect(events.map((e) => e.id)).toEqual(['k', 'o']);
    expect(shown()).toEqual(all.filter((s) => s < 'Class 2026-01-26' || s.startsWith('Other')));
    await change.undo!();
    expect(shown()).toEqual(all);
  });

  it('from the first occurrence it is the whole series', async () => {
    await deleteOccurrence('k', '2026-01-05', 'following');
    expect(events.map((e) => e.id)).toEqual(['o']);
  });
});

describe('all events', () => {
  it('moving one occurrence by a day moves the series, its weekdays, left-out days and replacements', async () => {
    await deleteOccurrence('k', '2026-01-12', 'this');
    await changeOccurrence('k', '2026-01-14', 'this', { title: 'Exam' });
    const change = (await moveOccurrence('k', '2026-01-21', '2026-01-22', 'all'))!;
    expect(events[0]).toMatchObject({ date: '2026-01-06', rule: { days: [2, 4], count: 10 }, exdates: ['2026-01-13', '2026-01-15'] });
    expect(events[1]).toMatchObject({ orig: '2026-01-15' });
    const dates = expand(events[0], parseDateKey('2026-01-01'), parseDateKey('2026-03-01')).map((o) => o.date);
    expect(dates.slice(0, 4)).toEqual(['2026-01-06', '2026-01-08', '2026-01-20', '2026-01-22']);
    await change.undo!();
    expect(events[0]).toMatchObject({ date: '2026-01-05', rule: { days: [1, 3], count: 10 }, exdates: ['2026-01-12', '2026-01-14'] });
  });

  it('deleting all removes the series and its replacements; Undo puts them back in place', async () => {
    await changeOccurrence('k', '2026-01-14', 'this', { title: 'Exam' });
    const kept = [...events];
    const change = (await deleteOccurrence('k', '2026-01-21', 'all'))!;
    expect(events.map((e) => e.id)).toEqual(['o']);
    await change.undo!();
    expect(events).toEqual(kept);
  });

  it('changing all keeps the series’ first day when the occurrence keeps its date', async () => {
    await changeOccurrence('k', '2026-01-21', 'all', { title: 'Seminar', date: '2026-01-21', endDate: undefined });
    expect(events[0]).toMatchObject({ title: 'Seminar', date: '2026-01-05', rule: { days: [1, 3], count: 10 } });
  });
});

describe('events over several days', () => {
  it('a trip moved from its middle day keeps its length', async () => {
    events.splice(0, events.length, makeEvent('t', { date: '2026-12-21', endDate: '2026-12-23', allDay: true, start: '', end: '' }));
    eventsChanged();
    await moveOccurrence('t', '2026-12-22', '2026-12-29', 'all');
    expect(events[0]).toMatchObject({ date: '2026-12-28', endDate: '2026-12-30' });
  });
});

describe('what the editor hands over', () => {
  it('is checked like an import: the rule fits the date, nothing invalid is stored', async () => {
    const { addEvent, updateEvent } = await import('../../src/model/store');
    await addEvent({ ...makeEvent('x'), date: '2026-03-10', repeat: 'weekly', rule: { days: [5], interval: 1, count: 0 }, endDate: '2026-03-01' });
    const added = events.at(-1)!;
    expect(added.rule).toEqual({ days: [2, 5] });
    expect(added.endDate).toBeUndefined();
    await updateEvent(added.id, { repeat: 'none' });
    expect(events.at(-1)!.rule).toBeUndefined();
    expect(Object.keys(events.at(-1)!)).toHaveLength(11);
  });
});

describe('a lunar anniversary on day 30', () => {
  // 30/12 of lunar 2023; month 12 has 29 days from 2025 to 2032, so those years fall on the 29th.
  const gio = () => makeEvent('g', { title: 'Giỗ', date: '2024-02-09', allDay: true, start: '', end: '', repeat: 'yearly', rule: { lunar: true } });
  const years = (id: string) => expand(events.find((e) => e.id === id)!, parseDateKey('2024-01-01'), parseDateKey('2035-12-31')).map((o) => o.date + (o.moved ? '*' : ''));
  const later = '2026-02-16* 2027-02-05* 2028-01-25* 2029-02-12* 2030-02-01* 2031-01-22* 2032-02-10* 2033-01-30 2034-02-18 2035-02-07';

  it.each([
    ['a change of the title', { title: 'Giỗ ông' }],
    ['the editor’s whole form, its rule without the anchor', { title: 'Giỗ ông', date: '2026-02-16', repeat: 'yearly', rule: { lunar: true } }],
  ] as const)('"this and following" from a year on the 29th keeps day 30 for the later years: %s', async (_name, members) => {
    events.splice(0, events.length, gio());
    eventsChanged();
    const change = (await changeOccurrence('g', '2026-02-16', 'following', members))!;
    expect(change.saved).toBe(true);
    expect(years('g').join(' ')).toBe('2024-02-09 2025-01-28*');
    const next = events[1];
    expect(next).toMatchObject({ title: 'Giỗ ông', date: '2026-02-16', rule: { lunar: true, lunarDay: 30 } });
    expect(years(next.id).join(' ')).toBe(later);
    // Stored as made, and a later split of the new series keeps the anchor again.
    expect(stored()[1].rule).toEqual({ lunar: true, lunarDay: 30 });
    await changeOccurrence(next.id, '2029-02-12', 'following', { title: 'Giỗ cụ' });
    expect(years(events[2].id).join(' ')).toBe('2029-02-12* 2030-02-01* 2031-01-22* 2032-02-10* 2033-01-30 2034-02-18 2035-02-07');
  });

  it('moved to another day, the new series takes that day’s lunar date (28)', async () => {
    events.splice(0, events.length, gio());
    eventsChanged();
    await moveOccurrence('g', '2026-02-16', '2026-02-15', 'following');
    expect(events[1].rule).toEqual({ lunar: true });
    expect(years(events[1].id)).toContain('2033-01-28');
  });

  it('the anchor is kept only where the first day stands in for a day 30', async () => {
    const { addEvent } = await import('../../src/model/store');
    await addEvent({ ...gio(), date: '2026-02-15', rule: { lunar: true, lunarDay: 30 } });
    expect(events.at(-1)!.rule).toEqual({ lunar: true });
  });
});
