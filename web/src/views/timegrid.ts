import { settings } from '../frame/settings';
import { hourHeight, state } from '../frame/state';
import { addDays, dateKey, formatDate, formatTime, isoWeekNumber, pad2, startOfWeek } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { drawnText, escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { layoutLanes } from '../model/lanes';
import { lunarLabel } from '../model/lunar';
import { occurrencesOnUpTo, type CalendarEvent, type Occurrence } from '../model/store';
import { eventChip } from './month';
import { dayName, eventName, fullDate, lunarFull } from './names';
import { barPiece, laneHole, packRow } from './spans';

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

const MIDNIGHT = '24:00';

/** Blocks drawn in one day's column (day view, week view) and chips in its all-day cell; the rest are counted in "+N more". */
const TIMED_LIMIT = 50;
const WEEK_TIMED_LIMIT = 20;
const ALL_DAY_LIMIT = 20;

/** A timed occurrence cut to one day: from its start (or 00:00) to its end (or midnight). */
function pieceOf(o: Occurrence, day: string): CalendarEvent {
  const e = o.event;
  if (o.endDate <= o.date) return e;
  return { ...e, start: o.date === day ? e.start : '00:00', end: o.endDate === day ? e.end : MIDNIGHT };
}

function blockTimes(e: CalendarEvent): string {
  let t = formatTime(e.start);
  if (e.end) t += '–' + formatTime(e.end);
  if (e.loc) t += ' · ' + drawnText(e.loc);
  return escapeHtml(t);
}

/**
 * The timed occurrences of one day as blocks, placed by their lanes; one crossing midnight shows
 * on each of its days. Only the focused day's blocks are Tab stops.
 */
function blocks(timed: Occurrence[], key: string, focusable: boolean): string {
  let html = '';
  const perMinute = hourHeight / 60;
  // Each drawn piece and the occurrence it is cut from.
  const pieces = new Map<CalendarEvent, Occurrence>();
  const cut = timed.map((o) => {
    const c = pieceOf(o, key);
    pieces.set(c, o);
    return c;
  });
  // A piece carried over from the day before starts at midnight, ahead of the day's own events.
  cut.sort((a, b) => (a.start === b.start ? 0 : a.start < b.start ? -1 : 1));
  for (const p of layoutLanes(cut)) {
    const o = pieces.get(p.e)!;
    const { event: e, date } = o;
    html +=
      '<button class="ev' +
      (date !== key ? ' cont' : '') +
      '"' +
      (focusable ? '' : ' tabindex="-1"') +
      ' aria-label="' +
      eventName(e, o) +
      '" draggable="true" data-action="edit" data-id="' +
      escapeHtml(e.id) +
      '" data-date="' +
      escapeHtml(date) +
      (date !== key ? '" data-day="' + key : '') +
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
      escapeHtml(drawnText(e.title)) +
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
  // The one Tab stop of the grid: a half-hour slot on the anchor's day (or the first day shown).
  const anchorKey = dateKey(state.anchorDate);
  const focusKey = days.some((d) => dateKey(d) === anchorKey) ? anchorKey : days.length ? dateKey(days[0]) : '';

  let head = '<div class="tg-head"><div class="wkn">';
  if (weekNums && days.length) head += label('wk') + isoWeekNumber(addDays(startOfWeek(days[0]), 3));
  head += '</div>';
  let allDay = '<div class="tg-allday"><div class="gut"><small>' + label('allDay') + '</small></div>';
  let cols = '';

  const keys = days.map(dateKey);
  const allDayOccs: Occurrence[][] = [];
  const allDayTotals: number[] = [];
  const timed: Occurrence[][] = [];
  const timedLeft: number[] = [];
  for (const d of days) {
    const a = occurrencesOnUpTo(d, ALL_DAY_LIMIT, 'allDay');
    const t = occurrencesOnUpTo(d, days.length === 1 ? TIMED_LIMIT : WEEK_TIMED_LIMIT, 'timed');
    allDayOccs.push(a.list);
    allDayTotals.push(a.total);
    timed.push(t.list);
    timedLeft.push(t.total - t.list.length);
  }
  const packed = packRow(keys, allDayOccs, allDayTotals);
  // The week's "+N more" opens the day; the day's opens the agenda there, a list that loads more.
  const moreAction = days.length === 1 ? 'agendaAt' : 'goto';

  for (let i = 0; i < days.length; i++) {
    const d = days[i];
    const k = keys[i];
    const isToday = k === todayKey;
    const hol = holidayOf(d);
    const holName = hol ? escapeHtml(label('h.' + hol)) : '';
    const focus = k === focusKey;
    head +=
      '<div class="th' +
      (isToday ? ' today' : '') +
      '" data-action="goto" data-date="' +
      k +
      '"' +
      (hol ? ' title="' + holName + '"' : '') +
      ' role="columnheader" aria-label="' +
      escapeHtml(dayName(d)) +
      '"' +
      (isToday ? ' aria-current="date"' : '') +
      '><small>' +
      escapeHtml(formatDate({ weekday: 'short' }, d)) +
      '</small><b>' +
      d.getDate() +
      '</b>' +
      (lunar ? '<em class="lunar-s" title="' + escapeHtml(lunarFull(d)) + '">' + lunarLabel(d) + '</em>' : '') +
      // Shown when the column is wide enough; the tooltip carries it otherwise.
      (hol ? '<span class="th-hol" aria-hidden="true">' + holName + '</span>' : '') +
      '</div>';

    let chips = '';
    let shown = 0;
    for (const p of packed[i].lanes) {
      chips += !p ? laneHole : p.bar ? barPiece(p, k, focus) : eventChip(p.o.event, k, focus, p.o);
      if (p) shown++;
    }
    const left = packed[i].total - shown + timedLeft[i];
    if (left > 0)
      chips +=
        '<button class="more" data-action="' +
        moreAction +
        '" data-date="' +
        k +
        '"' +
        (focus ? '' : ' tabindex="-1"') +
        '>+' +
        left +
        ' ' +
        label('more') +
        '</button>';
    allDay += '<div class="ad" data-action="cell" data-date="' + k + '">' + chips + '</div>';

    cols +=
      '<div class="col' +
      (isToday ? ' today' : '') +
      '" data-action="col" data-date="' +
      k +
      '">' +
      (focus ? slotMarkup(d, state.slotMinutes) : '') +
      blocks(timed[i], k, focus) +
      (isToday ? '<div class="now" style="top:' + nowTop + '"></div>' : '') +
      '</div>';
  }

  return (
    '<div class="tg" role="group" aria-label="' +
    escapeHtml(days.length === 1 ? fullDate(days[0]) : fullDate(days[0]) + ' – ' + fullDate(days[days.length - 1])) +
    '" style="--cols:' +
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

/** The keyboard's place in the grid: a half hour of one day, named for a screen reader. */
export function slotMarkup(d: Date, minutes: number): string {
  const time = formatTime(pad2(Math.floor(minutes / 60)) + ':' + pad2(minutes % 60));
  return (
    '<div class="slot" tabindex="0" role="button" data-date="' +
    dateKey(d) +
    '" data-min="' +
    minutes +
    '" aria-label="' +
    escapeHtml(fullDate(d) + ', ' + label('newAt').replace('{time}', time)) +
    '" style="top:' +
    px(minutes * (hourHeight / 60)) +
    ';height:' +
    px(hourHeight / 2) +
    '"></div>'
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
