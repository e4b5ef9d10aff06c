import { settings } from '../frame/settings';
import { parseDateKey, type DateKey } from '../model/dates';
import { stringTables, type Language } from '../model/i18n';
import type { RepeatRule } from '../model/store';

export interface RuleSubject {
  date: DateKey;
  repeat: string;
  rule?: RepeatRule;
}

const WEEKDAYS = [1, 2, 3, 4, 5];

function text(lang: Language, key: string, values: Record<string, string | number> = {}): string {
  const s = stringTables[lang][key] ?? stringTables.en[key] ?? key;
  return s.replace(/\{(\w)\}/g, (_, k: string) => String(values[k] ?? ''));
}

const formatters = new Map<string, Intl.DateTimeFormat>();

/** Intl of the engine that runs the page, in the given language (never a hard-coded name). */
function intl(lang: Language, options: Intl.DateTimeFormatOptions, d: Date): string {
  const locale = lang === 'vi' ? 'vi-VN' : 'en-US';
  const key = locale + JSON.stringify(options);
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat(locale, options)));
  return f.format(d);
}

/** A weekday's name; 7 January 2024 was a Sunday. */
export const weekdayName = (lang: Language, day: number, width: 'short' | 'long') => intl(lang, { weekday: width }, new Date(2024, 0, 7 + day));

/** The weekdays of a weekly rule, in the order of the user's week. */
function dayList(lang: Language, days: readonly number[]): string {
  const from = settings.weekStart;
  return [...days]
    .sort((a, b) => ((a - from + 7) % 7) - ((b - from + 7) % 7))
    .map((d) => weekdayName(lang, d, 'short'))
    .join(', ');
}

const units: Record<string, string> = { daily: 'rt.days', weekly: 'rt.weeks', monthly: 'rt.months', yearly: 'rt.years' };

/**
 * The repeat of an event in words: "Every 2 weeks on Mon, Wed until Mar 1, 2027", "Monthly on the
 * last Friday", "Yearly on the lunar date, 10 times". An event that does not repeat gives "Does not repeat".
 */
export function describeRule(event: RuleSubject, lang: Language): string {
  const repeat = event.repeat;
  if (!units[repeat]) return text(lang, 'r.none');
  const first = parseDateKey(event.date);
  if (Number.isNaN(first.getTime())) return text(lang, 'r.' + repeat);
  const rule = event.rule ?? {};
  const n = Number.isInteger(rule.interval) && rule.interval! > 1 ? rule.interval! : 1;
  const head = n > 1 ? text(lang, units[repeat], { n }) : text(lang, 'r.' + repeat);
  let out: string;
  switch (repeat) {
    case 'weekly': {
      const days = rule.days?.length ? rule.days : [first.getDay()];
      const plain = days.length === WEEKDAYS.length && WEEKDAYS.every((d) => days.includes(d));
      out = plain && n === 1 ? text(lang, 'rt.weekdays') : text(lang, 'rt.on', { r: head, d: dayList(lang, days) });
      break;
    }
    case 'monthly': {
      const nth = rule.nth;
      const on =
        nth === -1 || (nth !== undefined && nth >= 1 && nth <= 4)
          ? text(lang, 'rt.nth' + nth, { d: weekdayName(lang, first.getDay(), 'long') })
          : text(lang, 'rt.day', { n: first.getDate() });
      out = text(lang, 'rt.on', { r: head, d: on });
      break;
    }
    case 'yearly':
      out = rule.lunar
        ? text(lang, 'rt.lunar', { r: head })
        : text(lang, 'rt.on', { r: head, d: text(lang, 'rt.date', { d: intl(lang, lang === 'vi' ? { day: 'numeric', month: 'long' } : { month: 'short', day: 'numeric' }, first) }) });
      break;
    default:
      out = head;
  }
  if (rule.until) {
    const until = parseDateKey(rule.until);
    if (!Number.isNaN(until.getTime())) {
      const shown = intl(lang, lang === 'vi' ? { day: 'numeric', month: 'numeric', year: 'numeric' } : { month: 'short', day: 'numeric', year: 'numeric' }, until);
      out = text(lang, 'rt.until', { r: out, d: shown });
    }
  } else if (Number.isInteger(rule.count) && rule.count! >= 1) {
    out = text(lang, rule.count === 1 ? 'rt.once' : 'rt.count', { r: out, n: rule.count! });
  }
  return out;
}
