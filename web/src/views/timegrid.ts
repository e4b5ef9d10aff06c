import { settings } from '../frame/settings';
import { hourHeight, state } from '../frame/state';
import { addDays, dateKey, formatDate, formatTime, isoWeekNumber, pad2, startOfWeek } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { escapeHtml, textOf } from '../model/html';
import { label } from '../model/i18n';
import { layoutLanes } from '../model/lanes';
import { lunarLabel } from '../model/lunar';
import { eventsOn, type CalendarEvent } from '../model/store';
import { eventChip } from './month';

/** Pixel values keep two decimals: enough for layout, and the markup stays short. */
const px = (v: number) => Math.round(v * 100) / 100 + 'px';
const pct = (v: number) => Math.round(v * 10000) / 10000 + '%';

function hourScale(): string {
  let html = '<div class="gut">';
  for (let h = 1; h < 24; h++) {
    html += '<span style="top:' + h * hourHeight + 'px">' + escapeHtml(formatTime(pad2(h) + ':00')) + '</span>';
  }
  return html + '</div>';
}

function blockTimes(e: CalendarEvent): string {
  let t = formatTime(e.start);
  if (e.end) t += '–' + formatTime(e.end);
  if (e.loc) t += ' · ' + textOf(e.loc);
  return escapeHtml(t);
}

/** The timed events of one day as blocks, placed by their lanes. */
function blocks(timed: CalendarEvent[], key: string): string {
  let html = '';
  const perMinute = hourHeight / 60;
  for (const p of layoutLanes(timed)) {
    const e = p.e;
    html +=
      '<button class="ev" draggable="true" data-action="edit" data-id="' +
      escapeHtml(e.id) +
      '" data-date="' +
      key +
      '" style="--c:' +
      escapeHtml(e.color) +
      ';top:' +
      px(p.s * perMinute) +
      ';height:' +
      px(Math.max((p.en - p.s) * perMinute - 2, 22)) +
      ';left:calc(' +
      pct((p.lane / p.n) * 100) +
      ' + 2px);width:calc(' +
      pct(100 / p.n) +
      ' - 4px)"><b>' +
      escapeHtml(e.title) +
      '</b><small>' +
      blockTimes(e) +
      '</small></button>';
  }
  return html;
}

/** Day columns against a 24-hour scale; used by both the week and the day view. */
export function renderTimeGrid(days: Date[]): string {
  const now = new Date();
  const todayKey = dateKey(now);
  const nowTop = px((now.getHours() * 60 + now.getMinutes()) * (hourHeight / 60));
  const { lunar, weekNums } = settings;

  let head = '<div class="tg-head"><div class="wkn">';
  if (weekNums && days.length) head += label('wk') + isoWeekNumber(addDays(startOfWeek(days[0]), 3));
  head += '</div>';
  let allDay = '<div class="tg-allday"><div class="gut"><small>' + label('allDay') + '</small></div>';
  let cols = '';

  for (const d of days) {
    const k = dateKey(d);
    const isToday = k === todayKey;
    const hol = holidayOf(d);
    head +=
      '<div class="th' +
      (isToday ? ' today' : '') +
      '" data-action="goto" data-date="' +
      k +
      '"' +
      (hol ? ' title="' + escapeHtml(label('h.' + hol)) + '"' : '') +
      '><small>' +
      escapeHtml(formatDate({ weekday: 'short' }, d)) +
      '</small><b>' +
      d.getDate() +
      '</b>' +
      (lunar ? '<em class="lunar-s">' + lunarLabel(d) + '</em>' : '') +
      '</div>';

    // One query per day serves both rows; the split keeps eventsOn's order in each.
    let chips = '';
    const timed: CalendarEvent[] = [];
    for (const e of eventsOn(d)) {
      if (e.allDay) chips += eventChip(e, k);
      else timed.push(e);
    }
    allDay += '<div class="ad" data-action="cell" data-date="' + k + '">' + chips + '</div>';

    cols +=
      '<div class="col' +
      (isToday ? ' today' : '') +
      '" data-action="col" data-date="' +
      k +
      '">' +
      blocks(timed, k) +
      (isToday ? '<div class="now" style="top:' + nowTop + '"></div>' : '') +
      '</div>';
  }

  return (
    '<div class="tg" style="--cols:' +
    days.length +
    ';--h:' +
    hourHeight +
    'px">' +
    head +
    '</div>' +
    allDay +
    '</div><div class="tg-scroll"><div class="tg-body" style="height:' +
    24 * hourHeight +
    'px">' +
    hourScale() +
    cols +
    '</div></div></div>'
  );
}

export function renderWeek(): string {
  const s = startOfWeek(state.anchorDate);
  const days: Date[] = [];
  for (let i = 0; i < 7; i++) days.push(addDays(s, i));
  return renderTimeGrid(days);
}

export function renderDay(): string {
  return renderTimeGrid([state.anchorDate]);
}
