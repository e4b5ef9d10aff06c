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

/** The body's rows: one a half hour, each a row of the grid with its time as the row header. */
const ROW_MIN = 30;
const ROWS = (24 * 60) / ROW_MIN;

const timeOfRow = (r: number) => formatTime(pad2(Math.floor((r * ROW_MIN) / 60)) + ':' + pad2((r * ROW_MIN) % 60));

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

/** The time range is one unbreakable piece: it shows whole or not at all. */
function blockTimes(e: CalendarEvent): string {
  let t = formatTime(e.start);
  if (e.end) t += '–' + formatTime(e.end);
  return '<span class="tm">' + escapeHtml(t) + '</span>' + (e.loc ? escapeHtml(' · ' + drawnText(e.loc)) : '');
}

/**
 * The timed occurrences of one day as blocks, placed by their lanes, by the row (half hour) each
 * starts in; one crossing midnight shows on each of its days. Only the focused day's blocks are
 * Tab stops.
 */
function blocks(timed: Occurrence[], key: string, focusable: boolean): string[] {
  const rows: string[] = new Array<string>(ROWS).fill('');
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
    const row = Math.min(ROWS - 1, Math.floor(p.s / ROW_MIN));
    rows[row] +=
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
      px((p.s - row * ROW_MIN) * perMinute) +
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
  return rows;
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

  // A grid for the keyboard and screen readers: a header row of days, the all-day row, then a
  // row a half hour, each headed by its time. The day columns behind the rows take the pointer.
  let head = '<div class="tg-head" role="row"><div class="wkn" role="columnheader">';
  if (weekNums && days.length) head += label('wk') + isoWeekNumber(addDays(startOfWeek(days[0]), 3));
  head += '</div>';
  let allDay = '<div class="tg-allday" role="row"><div class="gut" role="rowheader" aria-label="' + label('allDay') + '"><small>' + label('allDay') + '</small></div>';
  let cols = '<div class="tg-cols" aria-hidden="true"><div></div>';
  const dayRows: string[][] = [];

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
    allDay += '<div class="ad" role="gridcell" data-action="cell" data-date="' + k + '">' + chips + '</div>';

    cols +=
      '<div class="col' +
      (isToday ? ' today' : '') +
      '" data-action="col" data-date="' +
      k +
      '">' +
      (isToday ? '<div class="now" style="top:' + nowTop + '"></div>' : '') +
      '</div>';
    dayRows.push(blocks(timed[i], k, focus));
  }
  cols += '</div>';

  let body = '';
  for (let r = 0; r < ROWS; r++) {
    const time = escapeHtml(timeOfRow(r));
    // Whole hours show their time at the line above them; midnight's is the grid's top edge.
    body +=
      '<div class="tg-r" role="row"><div class="tg-t" role="rowheader" aria-label="' +
      time +
      '">' +
      (r && r % 2 === 0 ? '<span aria-hidden="true">' + time + '</span>' : '') +
      '</div>';
    for (let i = 0; i < days.length; i++) {
      const slot = keys[i] === focusKey && r * ROW_MIN === state.slotMinutes;
      body +=
        '<div class="hc' +
        (slot ? ' slot' : '') +
        '" role="gridcell"' +
        // The one Tab stop; the arrow keys give the others a tabindex as they reach them.
        (slot ? ' tabindex="0"' : '') +
        ' data-date="' +
        keys[i] +
        '" data-min="' +
        r * ROW_MIN +
        '"' +
        (slot ? ' aria-label="' + escapeHtml(slotName(days[i], r * ROW_MIN)) + '"' : '') +
        '>' +
        dayRows[i][r] +
        '</div>';
    }
    body += '</div>';
  }

  return (
    '<div class="tg" role="grid" aria-label="' +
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
    cols +
    body +
    '</div></div></div>'
  );
}

/** The keyboard's place in the grid, a half hour of one day, as a screen reader names it. */
export function slotName(d: Date, minutes: number): string {
  const time = formatTime(pad2(Math.floor(minutes / 60)) + ':' + pad2(minutes % 60));
  return fullDate(d) + ', ' + label('newAt').replace('{time}', time);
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
