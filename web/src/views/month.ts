import { settings } from '../frame/settings';
import { state } from '../frame/state';
import { addDays, dateKey, formatTime, isoWeekNumber, startOfWeek, today, weekdayNames } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { lunarLabel, toLunar } from '../model/lunar';
import { eventsOn, type CalendarEvent } from '../model/store';

/** Chips shown in a month cell before the "+N more" button takes over. */
const MAX_CHIPS = 3;

/**
 * One event chip. `key` is the day the chip stands on (this occurrence), not the event's
 * first date, so editing or dragging a repeated event knows which day it came from.
 */
export function eventChip(event: CalendarEvent, key: string): string {
  const title = escapeHtml(event.title);
  return (
    '<button class="chip" draggable="true" data-action="edit" data-id="' +
    escapeHtml(event.id) +
    '" data-date="' +
    key +
    '" style="--c:' +
    escapeHtml(event.color) +
    '" title="' +
    title +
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

  let html = '<div class="month"><div class="dow">';
  for (const name of weekdayNames(7, 'short')) html += '<span>' + escapeHtml(name) + '</span>';
  html += '</div><div class="grid">';

  for (let i = 0; i < 42; i++) {
    const d = addDays(g, i);
    const k = dateKey(d);
    let cls = 'cell';
    if (d.getMonth() !== month) cls += ' dim';
    if (k === todayKey) cls += ' today';
    html += '<div class="' + cls + '" data-action="cell" data-date="' + k + '" style="--i:' + i + '">';
    // The row's Wednesday is the ISO week of the row's Monday to Saturday, whichever day starts the week.
    if (weekNums && i % 7 === 0) html += '<span class="wk">' + wk + isoWeekNumber(addDays(d, 3)) + '</span>';
    if (lunar) {
      const ld = toLunar(d).d;
      html += '<span class="lunar">' + (ld === 1 ? lunarLabel(d) : ld) + '</span>';
    }
    html += '<span class="num">' + d.getDate() + '</span>';
    const hol = holidayOf(d);
    if (hol) {
      const name = escapeHtml(label('h.' + hol));
      html += '<div class="hol" title="' + name + '">' + name + '</div>';
    }
    const list = eventsOn(d);
    const shown = list.length < MAX_CHIPS ? list.length : MAX_CHIPS;
    for (let j = 0; j < shown; j++) html += eventChip(list[j], k);
    if (list.length > MAX_CHIPS) {
      const n = list.length - MAX_CHIPS;
      // data-n: how many the markup left out; the page's fit may hide more chips (frame/fit.ts).
      html += '<button class="more" data-action="goto" data-date="' + k + '" data-n="' + n + '">+' + n + more;
    }
    html += '</div>';
  }
  return html + '</div></div>';
}
