// Generated event lists and the plain full scan that eventsOn must agree with.
// Shared by the store tests and bench/events.mjs.
import { occursOn, type CalendarEvent } from '../../src/model/store';

/** The day query done the obvious way: every record tested, then a stable sort. */
export function referenceScan(list: CalendarEvent[], day: Date): CalendarEvent[] {
  return list
    .filter((e) => occursOn(e, day))
    .sort((a, b) => {
      if (!a.allDay !== !b.allDay) return a.allDay ? -1 : 1;
      return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
    });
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
 * `varied`: every repeat rule, unknown rules, unreadable and overflowing dates, many equal
 * starts, to exercise ordering. `realistic`: mostly one-off events over three years from
 * 2024, with some daily, weekly, monthly and yearly series.
 */
export function randomEvents(n: number, seed: number, mix: 'varied' | 'realistic' = 'varied'): CalendarEvent[] {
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
  return out;
}
