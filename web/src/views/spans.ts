import { formatTime, type DateKey } from '../model/dates';
import { drawnText, escapeHtml } from '../model/html';
import type { Occurrence } from '../model/store';
import { eventName } from './names';
import { eventColor } from './eventColor';

/** One item of a day's lane: a chip, or one day's piece of a bar that spans several days. */
export interface Placed {
  o: Occurrence;
  bar: boolean;
  /** The bar starts on this day (its left end is rounded). */
  starts: boolean;
  /** The bar ends on this day. */
  ends: boolean;
  /** First piece of the bar in this row: the one that carries its text. */
  lead: boolean;
}

export interface DayLanes {
  /** Lane index -> item; holes are lanes that a bar keeps free on other days. */
  lanes: (Placed | undefined)[];
  /** Every occurrence of the day, shown or not. */
  total: number;
}

const spans = (o: Occurrence) => o.endDate > o.date;
const keyOf = (o: Occurrence) => o.event.id + '\u0000' + o.date;

/**
 * Packs one row of days (a week of the month, or the all-day row of the time grid) into lanes:
 * bars first, each in the lowest lane free on every day it covers (so a bar is one straight line
 * across the row), then each day's single-day items in the lanes its bars leave free, in the
 * day's display order. `perDay[i]` are the occurrences covering `days[i]`, in display order;
 * `totals[i]`, when given, how many the day has in all (perDay may hold only the first ones).
 */
export function packRow(days: readonly DateKey[], perDay: readonly Occurrence[][], totals?: readonly number[]): DayLanes[] {
  const out: DayLanes[] = days.map((_, i) => ({ lanes: [], total: totals?.[i] ?? perDay[i].length }));
  const bars = new Map<string, { o: Occurrence; from: number; to: number; rank: number }>();
  perDay.forEach((list, i) =>
    list.forEach((o, rank) => {
      if (!spans(o)) return;
      const k = keyOf(o);
      const b = bars.get(k);
      if (b) b.to = i;
      else bars.set(k, { o, from: i, to: i, rank });
    }),
  );
  // Earlier starts first, then longer bars, then the first day's display order.
  const ordered = [...bars.values()].sort((a, b) => a.from - b.from || b.to - b.from - (a.to - a.from) || a.rank - b.rank);
  for (const b of ordered) {
    let lane = 0;
    for (;;) {
      let free = true;
      for (let i = b.from; i <= b.to && free; i++) free = !out[i].lanes[lane];
      if (free) break;
      lane++;
    }
    for (let i = b.from; i <= b.to; i++) {
      out[i].lanes[lane] = {
        o: b.o,
        bar: true,
        starts: b.o.date === days[i],
        ends: b.o.endDate === days[i],
        lead: i === b.from,
      };
    }
  }
  perDay.forEach((list, i) => {
    const lanes = out[i].lanes;
    let lane = 0;
    for (const o of list) {
      if (spans(o)) continue;
      while (lanes[lane]) lane++;
      lanes[lane] = { o, bar: false, starts: true, ends: true, lead: true };
    }
  });
  return out;
}

/**
 * One day's piece of a bar. `data-date` is the occurrence's first day (what the details and the
 * editor show); `data-day` the day this piece stands on (where a drag starts from).
 */
export function barPiece(p: Placed, day: DateKey, focusable = true): string {
  const e = p.o.event;
  const title = escapeHtml(drawnText(e.title));
  let cls = 'chip bar';
  if (p.starts) cls += ' b-s';
  if (p.ends) cls += ' b-e';
  const color = eventColor(e.color);
  cls += color.cls;
  const text = p.lead ? (e.allDay || !p.starts ? '' : '<em>' + escapeHtml(formatTime(e.start)) + '</em> ') + title : '';
  return (
    '<button class="' +
    cls +
    '"' +
    (focusable ? '' : ' tabindex="-1"') +
    ' draggable="true" data-action="edit" data-id="' +
    escapeHtml(e.id) +
    '" data-date="' +
    escapeHtml(p.o.date) +
    '" data-day="' +
    day +
    '"' +
    color.style +
    ' title="' +
    title +
    '" aria-label="' +
    eventName(e, p.o) +
    '">' +
    (text || '&#8203;') +
    '</button>'
  );
}

/** A lane that a bar keeps free on this day, so the bars of the row stay straight. */
export const laneHole = '<span class="lane-hole"></span>';
