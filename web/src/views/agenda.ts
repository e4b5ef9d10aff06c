import { icons } from '../frame/icons';
import { state } from '../frame/state';
import { addDays, dateKey, formatDate, formatTime, today } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { drawnText, escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { occurrencesOnUpTo, type Occurrence } from '../model/store';
import { eventColor } from './eventColor';

export const DAYS = 60;
/** Rows drawn for one day at first; "+N more" draws this many more of that day each time. */
export const DAY_ROWS = 50;
export const MORE_ROWS = 200;
/** Rows of the whole list at first: past them a day shows only its "+N more" (60 crowded days would be 3,000 rows). */
const LIST_ROWS = 400;
/** Sections after the thirteenth rise together with it, so a long list does not keep animating. */
const STAGGER_CAP = 12;

/**
 * The time column of one day of an occurrence. Over several days a timed event shows its start on
 * the first day, its end on the last and "All day" between.
 */
function timeText(o: Occurrence, key: string): string {
  const e = o.event;
  const first = o.date === key;
  const last = o.endDate === key;
  if (e.allDay || (!first && !last)) return label('allDay');
  if (first && last) return escapeHtml(formatTime(e.start) + (e.end ? ' – ' + formatTime(e.end) : ''));
  return escapeHtml(first ? formatTime(e.start) + ' –' : '– ' + formatTime(e.end));
}

/** `stop`: the list's one Tab stop (the arrow keys reach the other rows). */
function row(o: Occurrence, key: string, stop: boolean): string {
  const e = o.event;
  const time = timeText(o, key);
  let extra = '';
  const loc = drawnText(e.loc);
  const desc = drawnText(e.desc);
  if (loc || desc) extra = '<small>' + escapeHtml(loc && desc ? loc + ' · ' + desc : loc || desc) + '</small>';
  const color = eventColor(e.color);
  return (
    '<button class="a-ev' +
    color.cls +
    '" tabindex="' +
    (stop ? 0 : -1) +
    '" data-action="edit" data-id="' +
    escapeHtml(e.id) +
    '" data-date="' +
    escapeHtml(o.date) +
    (o.date !== key ? '" data-day="' + key : '') +
    '"' +
    color.style +
    '><span class="a-time">' +
    time +
    '</span><b>' +
    escapeHtml(drawnText(e.title)) +
    '</b>' +
    extra +
    '</button>'
  );
}

/** The next 60 days from the anchor that have events or a holiday; empty days are left out. */
export function renderAgenda(): string {
  const todayKey = dateKey(today());
  const start = state.anchorDate;
  // One Tab stop: Up and Down move through the rows (interaction/keyboard.ts).
  let html = '<div class="agenda" data-rows>';
  let index = 0;
  let rows = 0;
  let budget = LIST_ROWS;
  for (let a = 0; a < DAYS; a++) {
    const d = addDays(start, a);
    const k = dateKey(d);
    const { list, total } = occurrencesOnUpTo(d, state.agendaRows.get(k) ?? Math.min(DAY_ROWS, budget));
    budget = Math.max(0, budget - list.length);
    const hol = holidayOf(d);
    if (!total && !hol) continue;
    html +=
      '<section style="--i:' +
      (index < STAGGER_CAP ? index : STAGGER_CAP) +
      '"><div class="a-date' +
      (k === todayKey ? ' today' : '') +
      '"><b>' +
      d.getDate() +
      '</b><small>' +
      escapeHtml(formatDate({ weekday: 'short', month: 'short' }, d)) +
      '</small></div><div class="a-list">';
    if (hol) html += '<div class="a-hol">' + escapeHtml(label('h.' + hol)) + '</div>';
    for (const o of list) html += row(o, k, !rows++);
    if (total > list.length)
      html += `<button class="more" tabindex="-1" data-action="moreRows" data-date="${k}">+${total - list.length} ${escapeHtml(label('more'))}</button>`;
    html += '</div></section>';
    index++;
  }
  if (!index) html += '<div class="empty">' + icons.logo + '<p>' + label('noUpcoming') + '</p></div>';
  return html + '</div>';
}
