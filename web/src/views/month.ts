import { settings } from '../frame/settings';
import { state } from '../frame/state';
import { addDays, capitalize, dateKey, formatDate, formatTime, isoWeekNumber, startOfWeek, today, weekdayNames } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { drawnText, escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { lunarLabel, toLunar } from '../model/lunar';
import { occurrencesOnUpTo, type CalendarEvent, type Occurrence } from '../model/store';
import { dayName, eventName, lunarFull, type Span } from './names';
import { barPiece, laneHole, packRow } from './spans';
import { eventColor } from './eventColor';

/** Chips shown in a month cell before the "+N more" button takes over. */
const MAX_CHIPS = 3;
/** Occurrences of a day placed in lanes: enough for the chips and the bars crossing them; the rest are counted. */
const DAY_LIMIT = 20;

/**
 * One event chip. `key` is the day the chip stands on (this occurrence), not the event's
 * first date, so editing or dragging a repeated event knows which day it came from.
 */
export function eventChip(event: CalendarEvent, key: string, focusable = true, span?: Span): string {
  const title = escapeHtml(drawnText(event.title));
  const color = eventColor(event.color);
  return (
    '<button class="chip' +
    color.cls +
    '"' +
    (focusable ? '' : ' tabindex="-1"') +
    ' draggable="true" data-action="edit" data-id="' +
    escapeHtml(event.id) +
    '" data-date="' +
    key +
    '"' +
    color.style +
    ' title="' +
    title +
    '" aria-label="' +
    eventName(event, span) +
    '">' +
    (event.allDay ? '' : '<em>' + escapeHtml(formatTime(event.start)) + '</em> ') +
    title +
    '</button>'
  );
}

/** The first day of the week that holds the 1st of the anchor's month: six rows always start here. */
export function gridStart(anchor: Date): Date {
  return startOfWeek(new Date(anchor.getFullYear(), anchor.getMonth(), 1));
}

export function renderMonth(): string {
  const anchor = state.anchorDate;
  const month = anchor.getMonth();
  const g = gridStart(anchor);
  const todayKey = dateKey(today());
  const { weekNums, lunar } = settings;
  const more = ' ' + label('more') + '</button>';
  const wk = label('wk');

  const focusKey = dateKey(anchor);
  // A grid to assistive technology: a header row of weekdays, then six rows of days.
  let html =
    '<div class="month" role="grid" aria-label="' +
    escapeHtml(capitalize(formatDate({ month: 'long', year: 'numeric' }, anchor))) +
    '"><div class="dow" role="row">';
  const longNames = weekdayNames(7, 'long');
  weekdayNames(7, 'short').forEach((name, i) => {
    html += '<span role="columnheader" aria-label="' + escapeHtml(longNames[i]) + '">' + escapeHtml(name) + '</span>';
  });
  html += '</div><div class="grid" role="rowgroup">';

  for (let row = 0; row < 6; row++) {
    const days: Date[] = [];
    const keys: string[] = [];
    const perDay: Occurrence[][] = [];
    const totals: number[] = [];
    const hols: (string | undefined)[] = [];
    for (let c = 0; c < 7; c++) {
      const d = addDays(g, row * 7 + c);
      days.push(d);
      keys.push(dateKey(d));
      const day = occurrencesOnUpTo(d, DAY_LIMIT);
      perDay.push(day.list);
      totals.push(day.total);
      hols.push(holidayOf(d));
    }
    const packed = packRow(keys, perDay, totals);
    // A holiday line pushes its cell's lanes down; the other cells of a row with bars keep the same room.
    const holRoom = hols.some(Boolean) && packed.some((p) => p.lanes.some((x) => x?.bar));
    // The row's Wednesday is the ISO week of the row's Monday to Saturday, whichever day starts the week.
    const week = weekNums ? wk + isoWeekNumber(addDays(days[0], 3)) : '';
    html += '<div class="wrow" role="row"' + (week ? ' aria-label="' + week + '"' : '') + '>';

    for (let c = 0; c < 7; c++) {
      const i = row * 7 + c;
      const d = days[c];
      const k = keys[c];
      let cls = 'cell';
      if (d.getMonth() !== month) cls += ' dim';
      if (k === todayKey) cls += ' today';
      const focus = k === focusKey;
      html +=
        '<div class="' +
        cls +
        '" data-action="cell" data-date="' +
        k +
        '" style="--i:' +
        i +
        '" role="gridcell" tabindex="' +
        (focus ? '0' : '-1') +
        '" aria-label="' +
        escapeHtml(dayName(d)) +
        '"' +
        (k === todayKey ? ' aria-current="date"' : '') +
        (focus ? ' aria-selected="true"' : '') +
        '>';
      if (week && c === 0) html += '<span class="wk" aria-hidden="true">' + week + '</span>';
      if (lunar) {
        const ld = toLunar(d).d;
        html +=
          '<span class="lunar" aria-hidden="true" title="' +
          escapeHtml(lunarFull(d)) +
          '">' +
          (ld === 1 ? lunarLabel(d) : ld) +
          '</span>';
      }
      html += '<span class="num">' + d.getDate() + '</span>';
      const hol = hols[c];
      if (hol) {
        const name = escapeHtml(label('h.' + hol));
        html += '<div class="hol" title="' + name + '">' + name + '</div>';
      } else if (holRoom) html += '<div class="hol" aria-hidden="true">&nbsp;</div>';
      const { lanes, total } = packed[c];
      const used = Math.min(lanes.length, MAX_CHIPS);
      let shown = 0;
      // Only the focused day's chips are in the Tab order; the arrows reach the others.
      for (let lane = 0; lane < used; lane++) {
        const p = lanes[lane];
        if (!p) html += laneHole;
        else {
          html += p.bar ? barPiece(p, k, focus) : eventChip(p.o.event, k, focus, p.o);
          shown++;
        }
      }
      if (total > shown) {
        // data-n: how many the markup left out; the page's fit may hide more lines (frame/fit.ts).
        html +=
          '<button class="more" data-action="goto" data-date="' +
          k +
          '" data-n="' +
          (total - shown) +
          '"' +
          (focus ? '' : ' tabindex="-1"') +
          '>+' +
          (total - shown) +
          more;
      }
      html += '</div>';
    }
    html += '</div>';
  }
  return html + '</div></div>';
}
