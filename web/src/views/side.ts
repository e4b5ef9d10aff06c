import { icons } from '../frame/icons';
import { state } from '../frame/state';
import { addDays, capitalize, dateKey, formatDate, formatTime, minutesOf, startOfDay, today, weekdayNames } from '../model/dates';
import { drawnText, escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { anyOn, occurrencesOnUpTo, type CalendarEvent } from '../model/store';
import { gridStart } from './month';
import { dayName } from './names';
import { eventColor } from './eventColor';

const UPCOMING_MAX = 5;
/** Occurrences of one day looked at for the list: it takes five, after skipping some that have ended. */
const UPCOMING_SCAN = 200;
export const UPCOMING_DAYS = 30;

/** The small month of the side panel; always the anchor's month, whatever the main view. */
export function renderMiniMonth(): string {
  const anchor = state.anchorDate;
  const month = anchor.getMonth();
  const g = gridStart(anchor);
  const todayKey = dateKey(today());
  const selKey = dateKey(anchor);

  const monthName = escapeHtml(capitalize(formatDate({ month: 'long', year: 'numeric' }, anchor)));
  let html =
    '<div class="mini-h"><span>' +
    monthName +
    '</span><span><button class="icon-btn sm rp" data-action="mprev" aria-label="' +
    escapeHtml(label('prevMonth')) +
    '">' +
    icons.chevL +
    '</button><button class="icon-btn sm rp" data-action="mnext" aria-label="' +
    escapeHtml(label('nextMonth')) +
    '">' +
    icons.chevR +
    '</button></span></div><div class="mini-g" role="group" aria-label="' +
    monthName +
    '">';
  for (const name of weekdayNames(7, 'narrow')) html += '<span class="dow" aria-hidden="true">' + escapeHtml(name) + '</span>';
  for (let i = 0; i < 42; i++) {
    const d = addDays(g, i);
    const k = dateKey(d);
    let cls = 'md';
    if (d.getMonth() !== month) cls += ' dim';
    if (k === todayKey) cls += ' today';
    if (k === selKey) cls += ' sel';
    html +=
      '<button class="' +
      cls +
      '" data-action="mday" data-date="' +
      k +
      // One Tab stop: the selected day; the arrows move among the others.
      '" tabindex="' +
      (k === selKey ? '0' : '-1') +
      '" aria-label="' +
      escapeHtml(dayName(d)) +
      '"' +
      (k === todayKey ? ' aria-current="date"' : '') +
      (k === selKey ? ' aria-pressed="true"' : '') +
      '>' +
      d.getDate() +
      (anyOn(d) ? '<i></i>' : '') +
      '</button>';
  }
  return html + '</div>';
}

/** `stop`: the list's one Tab stop (the arrow keys reach the other rows). */
function entry(e: CalendarEvent, d: Date, isToday: boolean, stop: boolean): string {
  let when = isToday ? label('today') : formatDate({ weekday: 'short', day: 'numeric', month: 'short' }, d);
  if (!e.allDay) when += ' · ' + formatTime(e.start);
  const color = eventColor(e.color);
  return (
    '<button class="up rp' +
    color.cls +
    '" tabindex="' +
    (stop ? 0 : -1) +
    '" data-action="edit" data-id="' +
    escapeHtml(e.id) +
    '" data-date="' +
    dateKey(d) +
    '"' +
    color.style +
    '><span><b>' +
    escapeHtml(drawnText(e.title)) +
    '</b><small>' +
    escapeHtml(when) +
    '</small></span></button>'
  );
}

/** The next five occurrences from now, over at most 30 days; computed at render time only. */
export function renderUpcoming(): string {
  const now = new Date();
  const nowMinutes = now.getHours() * 60 + now.getMinutes();
  const start = startOfDay(now); // the same instant for the day and the minute
  let items = '';
  let count = 0;
  for (let i = 0; i < UPCOMING_DAYS && count < UPCOMING_MAX; i++) {
    const d = addDays(start, i);
    const key = dateKey(d);
    for (const o of occurrencesOnUpTo(d, UPCOMING_SCAN).list) {
      const e = o.event;
      // An event over several days is listed once: on its first day, or today while it lasts.
      if (i > 0 && o.date !== key) continue;
      // Today's timed events drop out once their end (or, without one, their start) minute has passed.
      if (i === 0 && !e.allDay && o.endDate === key && minutesOf(e.end || e.start) < nowMinutes) continue;
      items += entry(e, d, i === 0, count === 0);
      if (++count === UPCOMING_MAX) break;
    }
  }
  return (
    '<h3>' + label('upcoming') + '</h3>' + (count ? '<div data-rows>' + items + '</div>' : '<p class="muted">' + label('noUpcoming') + '</p>')
  );
}
