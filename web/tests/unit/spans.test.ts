import { describe, expect, it } from 'vitest';
import { makeEvent } from '../fixtures';
import type { Occurrence } from '../../src/model/store';
import { packRow } from '../../src/views/spans';

const days = ['2026-12-21', '2026-12-22', '2026-12-23', '2026-12-24', '2026-12-25', '2026-12-26', '2026-12-27'];

/** Occurrences per day from [id, first day, last day] (days as indexes; negative or past 6 run off the row). */
function row(items: [string, number, number][]): Occurrence[][] {
  const key = (i: number) => `2026-12-${String(21 + i).padStart(2, '0')}`;
  return days.map((_, d) =>
    items
      .filter(([, from, to]) => from <= d && d <= to)
      .map(([id, from, to]) => ({ event: makeEvent(id, { allDay: true }), date: key(from), endDate: key(to), orig: key(from) })),
  );
}

/** Each day's lanes as ids ('' for a kept hole). */
const picture = (items: [string, number, number][]) => packRow(days, row(items)).map((d) => d.lanes.map((p) => p?.o.event.id ?? ''));

describe('packRow', () => {
  it('keeps a bar in one lane across its days and puts chips in the free lanes', () => {
    expect(picture([['a', 0, 0], ['trip', 1, 3], ['b', 1, 1], ['c', 2, 2], ['d', 2, 2]])).toEqual([
      ['a'],
      ['trip', 'b'],
      ['trip', 'c', 'd'],
      ['trip'],
      [],
      [],
      [],
    ]);
  });

  it('gives an overlapping bar the next lane, and a chip the hole below it', () => {
    expect(picture([['long', 0, 2], ['x', 3, 3], ['late', 2, 4], ['y', 4, 4], ['z', 3, 3]])).toEqual([
      ['long'],
      ['long'],
      ['long', 'late'],
      ['x', 'late', 'z'],
      ['y', 'late'],
      [],
      [],
    ]);
  });

  it('marks where a bar starts, ends and carries its text, also when it runs off the row', () => {
    const packed = packRow(days, row([['t', -2, 1], ['u', 5, 9]]));
    const flags = (d: number) => {
      const p = packed[d].lanes[0]!;
      return [p.starts, p.ends, p.lead];
    };
    expect([flags(0), flags(1), flags(5), flags(6)]).toEqual([
      [false, false, true],
      [false, true, false],
      [true, false, true],
      [false, false, false],
    ]);
  });

  it('counts every occurrence of a day', () => {
    expect(packRow(days, row([['a', 0, 3], ['b', 0, 0], ['c', 0, 0]])).map((d) => d.total)).toEqual([3, 1, 1, 1, 0, 0, 0]);
  });
});
