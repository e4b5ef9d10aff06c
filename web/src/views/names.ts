// Spoken and tooltip names of days and events: what a bare number or a cut-off chip leaves out.
import { settings } from '../frame/settings';
import { capitalize, formatDate, formatTime, parseDateKey, type DateKey } from '../model/dates';
import { holidayOf, yearName } from '../model/holidays';
import { drawnText, escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { toLunar } from '../model/lunar';
import type { CalendarEvent } from '../model/store';

const fill = (text: string, values: Record<string, string | number>) =>
  text.replace(/\{(\w+)\}/g, (m, k: string) => (Object.hasOwn(values, k) ? String(values[k]) : m));

export function fullDate(d: Date): string {
  return capitalize(formatDate({ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, d));
}

/** "Lunar date 25 of month 10, year Ất Tỵ" in the interface language. */
export function lunarFull(d: Date): string {
  const l = toLunar(d);
  return fill(label('lunarFull'), { d: l.d, m: l.m, leap: l.leap ? label('lunarLeap') : '', y: yearName(l.y) });
}

/** The full name of a day as shown: date, lunar date when lunar dates are on, holiday when marked. */
export function dayName(d: Date): string {
  let name = fullDate(d);
  if (settings.lunar) name += ', ' + lunarFull(d);
  const hol = holidayOf(d);
  if (hol) name += ', ' + label('h.' + hol);
  return name;
}

export function timeSpan(e: CalendarEvent): string {
  if (e.allDay) return label('allDay');
  return e.end ? formatTime(e.start) + ' – ' + formatTime(e.end) : formatTime(e.start);
}

/** The days an occurrence covers, and its times, when it covers more than one. */
export interface Span {
  date: DateKey;
  endDate: DateKey;
}

/** "21 Dec – 23 Dec" or "21 Dec, 22:00 – 22 Dec, 02:00": what one day's piece of a longer event leaves out. */
function spanText(e: CalendarEvent, s: Span): string {
  const day = (k: DateKey) => formatDate({ day: 'numeric', month: 'short' }, parseDateKey(k));
  if (e.allDay) return day(s.date) + ' – ' + day(s.endDate);
  return `${day(s.date)}, ${formatTime(e.start)} – ${day(s.endDate)}, ${formatTime(e.end)}`;
}

/**
 * Title, time and place: the name of a chip, block or row, escaped for an attribute. An
 * occurrence over several days is named with its first and last day.
 */
export function eventName(e: CalendarEvent, span?: Span): string {
  // Stored values are untrusted: an object title must not throw while the name is built.
  const time = span && span.endDate !== span.date ? spanText(e, span) : timeSpan(e);
  const text = fill(label('evAt'), { title: drawnText(e.title), time });
  const loc = drawnText(e.loc);
  return escapeHtml(loc ? fill(label('evLoc'), { text, loc }) : text);
}

const colorWords: Record<string, string> = {
  '#1a73e8': 'blue',
  '#0b57d0': 'blue',
  '#d93025': 'red',
  '#b3261e': 'red',
  '#e37400': 'orange',
  '#c25e00': 'orange',
  '#188038': 'green',
  '#2e7d32': 'green',
  '#a142f4': 'purple',
  '#6750a4': 'purple',
  '#d01884': 'pink',
  '#9c3d8f': 'plum',
  '#007b83': 'teal',
  '#006a6a': 'teal',
  '#5f6368': 'gray',
};

/** A colour of the palettes named in words; any other colour keeps its code. */
export function colorName(hex: string): string {
  const word = colorWords[hex.toLowerCase()];
  return word ? label('cl.' + word) : hex;
}
