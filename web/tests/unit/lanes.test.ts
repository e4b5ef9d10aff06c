import { describe, expect, it } from 'vitest';
import { layoutLanes } from '../../src/model/lanes';
import type { CalendarEvent } from '../../src/model/store';

const ev = (id: string, start: string, end = ''): CalendarEvent => ({
  id,
  title: id,
  loc: '',
  desc: '',
  date: '2025-03-14',
  allDay: false,
  start,
  end,
  color: '#1a73e8',
  repeat: 'none',
  remind: -1,
});

const summary = (list: CalendarEvent[]) => layoutLanes(list).map((p) => [p.e.id, p.s, p.en, p.lane, p.n]);

describe('layoutLanes', () => {
  it('lays out the worked example: A B C E share three lanes, D stands alone', () => {
    const list = [ev('A', '09:00', '10:00'), ev('B', '09:30', '10:30'), ev('C', '10:00', '11:00'), ev('E', '10:15'), ev('D', '11:00', '11:30')];
    expect(summary(list)).toEqual([
      ['A', 540, 600, 0, 3],
      ['B', 570, 630, 1, 3],
      ['C', 600, 660, 0, 3],
      ['E', 615, 645, 2, 3],
      ['D', 660, 690, 0, 1],
    ]);
  });

  it('keeps the input order and the event objects', () => {
    const list = [ev('x', '08:00', '09:00'), ev('y', '08:00', '09:00')];
    const out = layoutLanes(list);
    expect(out.map((p) => p.e)).toEqual(list);
    expect(out[0].e).toBe(list[0]);
  });

  it.each([
    ['no events', [], []],
    ['a single event takes the whole width', [ev('a', '09:00', '10:00')], [['a', 540, 600, 0, 1]]],
    [
      'equal starts go left to right in list order',
      [ev('a', '10:00', '11:00'), ev('b', '10:00', '10:30')],
      [
        ['a', 600, 660, 0, 2],
        ['b', 600, 630, 1, 2],
      ],
    ],
    [
      'a 10-minute event counts as 30 minutes, so a start 15 minutes later overlaps it',
      [ev('a', '09:00', '09:10'), ev('b', '09:15', '09:45')],
      [
        ['a', 540, 570, 0, 2],
        ['b', 555, 585, 1, 2],
      ],
    ],
    [
      'back-to-back events form two clusters',
      [ev('a', '09:00', '10:00'), ev('b', '10:00', '11:00')],
      [
        ['a', 540, 600, 0, 1],
        ['b', 600, 660, 0, 1],
      ],
    ],
    ['an event at 23:45 without an end runs past midnight', [ev('a', '23:45')], [['a', 1425, 1455, 0, 1]]],
    ['an end before the start is read as 30 minutes', [ev('a', '14:00', '13:00')], [['a', 840, 870, 0, 1]]],
    ['an end equal to the start is read as 30 minutes', [ev('a', '14:00', '14:00')], [['a', 840, 870, 0, 1]]],
    [
      'a lane freed in the middle of a cluster is reused before a new one opens',
      [ev('a', '09:00', '12:00'), ev('b', '09:00', '10:00'), ev('c', '10:00', '11:00'), ev('d', '10:30', '11:30')],
      [
        ['a', 540, 720, 0, 3],
        ['b', 540, 600, 1, 3],
        ['c', 600, 660, 1, 3],
        ['d', 630, 690, 2, 3],
      ],
    ],
    [
      'a cluster lasts while any event of it runs, even when the later events do not touch the first',
      [ev('a', '09:00', '13:00'), ev('b', '09:00', '09:30'), ev('c', '12:00', '12:30'), ev('d', '13:00', '14:00')],
      [
        ['a', 540, 780, 0, 2],
        ['b', 540, 570, 1, 2],
        ['c', 720, 750, 1, 2],
        ['d', 780, 840, 0, 1],
      ],
    ],
  ])('%s', (_name, list, expected) => {
    expect(summary(list as CalendarEvent[])).toEqual(expected);
  });
});
