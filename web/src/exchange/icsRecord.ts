// The event record as the .ics code reads and writes it, and small civil-date helpers that
// never meet a clock change (all arithmetic on UTC dates).
import type { CalendarEvent } from '../model/store';

export interface IcsRule {
  interval?: number;
  days?: number[];
  nth?: number;
  lunar?: true;
  lunarDay?: 30;
  until?: string;
  count?: number;
}

export type IcsRecord = CalendarEvent & {
  endDate?: string;
  rule?: IcsRule;
  exdates?: string[];
  series?: string;
  orig?: string;
  uid?: string;
  seq?: number;
  stamp?: string;
};

export const eventColorList = ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'];
export const reminderChoices = [0, 5, 15, 30, 60];

export interface Civil {
  y: number;
  m: number; // 1..12
  d: number;
}

const p2 = (n: number) => String(n).padStart(2, '0');
const p4 = (n: number) => String(n).padStart(4, '0');

export const civilKey = (c: Civil) => `${p4(c.y)}-${p2(c.m)}-${p2(c.d)}`;
export const civilCompact = (c: Civil) => `${p4(c.y)}${p2(c.m)}${p2(c.d)}`;

export function keyCivil(k: string): Civil {
  return { y: Number(k.slice(0, 4)), m: Number(k.slice(5, 7)), d: Number(k.slice(8, 10)) };
}

export function civilNumber(c: Civil): number {
  return Math.floor(Date.UTC(c.y, c.m - 1, c.d) / 86_400_000);
}

export function numberCivil(n: number): Civil {
  const t = new Date(n * 86_400_000);
  return { y: t.getUTCFullYear(), m: t.getUTCMonth() + 1, d: t.getUTCDate() };
}

export const addCivil = (c: Civil, days: number) => numberCivil(civilNumber(c) + days);
export const weekday = (c: Civil) => (((civilNumber(c) + 4) % 7) + 7) % 7; // 1970-01-01 was a Thursday
export const monthLength = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();

/** Whether the day is a real calendar date. */
export function validCivil(c: Civil): boolean {
  return Number.isInteger(c.y) && c.m >= 1 && c.m <= 12 && c.d >= 1 && c.d <= monthLength(c.y, c.m);
}

/** 1..4 for the first to fourth of its weekday in the month, 5 for a fifth. */
export const nthOfMonth = (c: Civil) => Math.ceil(c.d / 7);
export const isLastOfMonth = (c: Civil) => c.d + 7 > monthLength(c.y, c.m);
