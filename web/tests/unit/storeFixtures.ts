// Generated event lists and the plain full scan that eventsOn must agree with.
// Shared by the store tests and bench/events.mjs.
import { dateKey } from '../../src/model/dates';
import { expand, type CalendarEvent } from '../../src/model/store';

/**
 * The day query done the obvious way: every record expanded over that day, then a stable sort
 * (an occurrence carried over from an earlier day first among the timed ones).
 */
export function referenceScan(list: CalendarEvent[], day: Date): CalendarEvent[] {
  const key = dateKey(day);
  return list
    .flatMap((e) => expand(e, day, day).map((o) => ({ e, start: o.date < key ? '' : e.start })))
    .sort((a, b) => {
      if (!a.e.allDay !== !b.e.allDay) return a.e.allDay ? -1 : 1;
      return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
    })
    .map((x) => x.e);
}

/** A small, seedable generator so every run sees the same list. */
function generator(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/**
 * `rules`: the realistic mix with the later capabilities: trips over several days, nights past
 * midnight, every N days/weeks/months/years, several weekdays, weekday positions, lunar
 * anniversaries, ends by date and count, left-out days and replaced occurrences.
 * `varied`: every repeat rule, unknown rules, unreadable and overflowing dates, many equal
 * starts, to exercise ordering. `realistic`: mostly one-off events over three years from
 * 2024, with some daily, weekly, monthly and yearly series.
 */
export function randomEvents(n: number, seed: number, mix: 'varied' | 'realistic' | 'rules' = 'varied'): CalendarEvent[] {
  const rnd = generator(seed);
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(rnd() * xs.length)];
  const out: CalendarEvent[] = [];
  for (let i = 0; i < n; i++) {
    let repeat: string;
    let date: string;
    if (mix === 'varied') {
      repeat = pick(['none', 'none', 'none', 'daily', 'weekly', 'weekly', 'monthly', 'yearly', 'hourly']);
      date = rnd() < 0.02 ? pick(['2025-02-30', '2024-13-01', 'someday']) : `202${4 + Math.floor(rnd() * 2)}-${pad(1 + Math.floor(rnd() * 12))}-${pad(1 + Math.floor(rnd() * 31))}`;
    } else {
      const r = rnd();
      repeat = r < 0.95 ? 'none' : r < 0.955 ? 'daily' : r < 0.975 ? 'weekly' : r < 0.99 ? 'monthly' : 'yearly';
      const d = new Date(2024, 0, 1 + Math.floor(rnd() * 3 * 365));
      date = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
    }
    const allDay = rnd() < 0.2;
    const h = mix === 'varied' ? pick([8, 9, 9, 10, 10, 10]) : 7 + Math.floor(rnd() * 12);
    const m = mix === 'varied' ? pick([0, 0, 30]) : pick([0, 15, 30, 45]);
    out.push({
      id: `r${seed}-${i}`,
      title: `Event ${i}`,
      loc: '',
      desc: '',
      date,
      allDay,
      start: allDay ? '' : `${pad(h)}:${pad(m)}`,
      end: allDay || rnd() < 0.2 ? '' : `${pad(h + 1)}:${pad(m)}`,
      color: '#1a73e8',
      repeat,
      remind: -1,
    });
  }
  if (mix === 'rules') withRules(out, rnd);
  return out;
}

const key = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const later = (date: string, days: number) => {
  const [y, m, d] = date.split('-').map(Number);
  return key(new Date(y, m - 1, d + days));
};

/** Gives some records of a realistic list the later members, in place (also used by bench/views). */
export function withRules(list: CalendarEvent[], rnd: () => number): void {
  const n = list.length;
  for (let i = 0; i < n; i++) {
    const e = list[i];
    const [y, m, d] = e.date.split('-').map(Number);
    const wd = new Date(y, m - 1, d).getDay();
    const r = rnd();
    if (e.repeat === 'none') {
      // 3 % trips of two to five days, 1 % nights past midnight.
      if (r < 0.03) Object.assign(e, { allDay: true, start: '', end: '', endDate: later(e.date, 1 + Math.floor(rnd() * 4)) });
      else if (r < 0.04 && !e.allDay) Object.assign(e, { start: '22:00', end: '01:30', endDate: later(e.date, 1) });
      continue;
    }
    if (e.repeat === 'weekly') {
      e.rule = r < 0.4 ? { days: [...new Set([wd, (wd + 2) % 7, (wd + 4) % 7])].sort() } : r < 0.6 ? { interval: 2 } : r < 0.8 ? { count: 12 } : undefined;
    } else if (e.repeat === 'monthly') {
      e.rule = r < 0.4 && d <= 28 ? { nth: Math.ceil(d / 7) } : r < 0.6 ? { interval: 3 } : r < 0.8 ? { until: later(e.date, 365) } : undefined;
    } else if (e.repeat === 'yearly') {
      e.rule = r < 0.5 ? { lunar: true } : undefined;
    } else if (e.repeat === 'daily') {
      e.rule = r < 0.5 ? { interval: 2, count: 30 } : undefined;
    }
    if (e.rule === undefined) delete e.rule;
    // Every fourth series has an occurrence left out, and every eighth one replaced.
    if (rnd() < 0.25) {
      const day = later(e.date, e.repeat === 'daily' ? 4 : e.repeat === 'weekly' ? 14 : e.repeat === 'monthly' ? 0 : 0);
      if (day !== e.date) {
        e.exdates = [day];
        if (rnd() < 0.5) list.push({ ...e, id: `${e.id}-x`, repeat: 'none', rule: undefined, exdates: undefined, date: later(day, 1), series: e.id, orig: day });
      }
    }
  }
  for (const e of list) for (const k of Object.keys(e) as (keyof CalendarEvent)[]) if (e[k] === undefined) delete e[k];
}
