import { settings } from '../frame/settings';
import { localeTag } from './i18n';

/** A calendar day, held as the Date of its local midnight. */
export type LocalDate = Date;
/** YYYY-MM-DD */
export type DateKey = string;
/** HH:MM on a 24-hour clock, or the empty text. */
export type TimeOfDay = string;

const DAY_MS = 86_400_000;

export function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

export function dateKey(d: Date | number): DateKey {
  const x = typeof d === 'number' ? new Date(d) : d;
  return `${x.getFullYear()}-${pad2(x.getMonth() + 1)}-${pad2(x.getDate())}`;
}

/** Out-of-range months and days carry over, as in calendar arithmetic (2024-02-30 is 1 March). */
export function parseDateKey(k: DateKey): LocalDate {
  const [y, m, d] = k.split('-').map(Number);
  const out = new Date(y, m - 1, d);
  // Date treats years 0..99 as 1900..1999; keep the year as written.
  if (y >= 0 && y < 100) out.setFullYear(y, m - 1, d);
  return out;
}

/** Works on calendar fields, so a 23- or 25-hour day still counts as one day. */
export function addDays(d: LocalDate, n: number): LocalDate {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

export function startOfDay(t: Date | number): LocalDate {
  const x = typeof t === 'number' ? new Date(t) : t;
  return new Date(x.getFullYear(), x.getMonth(), x.getDate());
}

export function today(): LocalDate {
  return startOfDay(new Date());
}

/** Whole calendar days from a to b (negative when b is earlier); immune to daylight-saving shifts. */
export function dayDiff(a: LocalDate, b: LocalDate): number {
  return Math.round((startOfDay(b).getTime() - startOfDay(a).getTime()) / DAY_MS);
}

export function startOfWeek(d: LocalDate): LocalDate {
  return addDays(d, -((d.getDay() - settings.weekStart + 7) % 7));
}

export function isoWeekNumber(d: LocalDate): number {
  const weekday = d.getDay() || 7;
  const thursday = addDays(d, 4 - weekday);
  const ordinal = dayDiff(new Date(thursday.getFullYear(), 0, 1), thursday) + 1;
  return Math.ceil(ordinal / 7);
}

export function minutesOf(t: TimeOfDay): number {
  const [h, m] = t.split(':').map(Number);
  return h * 60 + m;
}

export function formatTime(t: TimeOfDay): string {
  if (!t) return '';
  if (settings.timeFmt !== '12') return t;
  const [h, m] = t.split(':').map(Number);
  return `${h % 12 || 12}:${pad2(m)} ${h < 12 ? 'AM' : 'PM'}`;
}

const formatters = new Map<string, Intl.DateTimeFormat>();

export function formatDate(options: Intl.DateTimeFormatOptions, d: LocalDate): string {
  const locale = localeTag();
  const cacheKey = locale + JSON.stringify(options);
  let f = formatters.get(cacheKey);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(cacheKey, f);
  }
  return f.format(d);
}

export function capitalize(s: string): string {
  return s ? s.charAt(0).toUpperCase() + s.slice(1) : s;
}

export function weekdayNames(count = 7, width: 'short' | 'narrow' | 'long' = 'short'): string[] {
  const names: string[] = [];
  for (let i = 0; i < count; i++) names.push(formatDate({ weekday: width }, new Date(2024, 0, 7 + settings.weekStart + i)));
  return names;
}
