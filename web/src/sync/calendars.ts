// The server calendars the user has, and which of them are shown. Kept in the
// page's local storage; the accounts themselves (and their passwords) are the host's.
import { nearestColor } from '../exchange/colors';
import type { RemoteCalendar } from './discovery';

export interface AccountCalendar extends RemoteCalendar {
  shown: boolean;
}

const KEY = 'cal.calendars';

type Chosen = Record<string, AccountCalendar[]>;

function read(): Chosen {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {};
    const out: Chosen = {};
    for (const [account, list] of Object.entries(stored as Record<string, unknown>)) {
      if (!Array.isArray(list)) continue;
      out[account] = list
        .filter((c): c is AccountCalendar => !!c && typeof c.href === 'string' && typeof c.name === 'string')
        .map((c) => ({ href: c.href, name: c.name, color: typeof c.color === 'string' ? c.color : '', shown: c.shown !== false }));
    }
    return out;
  } catch {
    return {};
  }
}

function write(chosen: Chosen): void {
  localStorage.setItem(KEY, JSON.stringify(chosen));
}

export function calendarsOf(account: string): AccountCalendar[] {
  return read()[account] ?? [];
}

/** Stores what the server lists now; a calendar seen before keeps the user's choice. */
export function setCalendars(account: string, found: RemoteCalendar[]): void {
  const chosen = read();
  const before = new Map((chosen[account] ?? []).map((c) => [c.href, c.shown]));
  chosen[account] = found.map((c) => ({ ...c, shown: before.get(c.href) ?? true }));
  write(chosen);
}

export function showCalendar(account: string, href: string, shown: boolean): void {
  const chosen = read();
  const found = chosen[account]?.find((c) => c.href === href);
  if (!found) return;
  found.shown = shown;
  write(chosen);
}

export function forgetAccount(account: string): void {
  const chosen = read();
  delete chosen[account];
  write(chosen);
}

/** A server calendar's id in records (`cal`): its account and collection URL. */
export const calendarId = (account: string, href: string) => `${account}:${href}`;

/** Every server calendar of the accounts, with its id in records. */
export function allCalendars(): (AccountCalendar & { id: string; account: string })[] {
  return Object.entries(read()).flatMap(([account, list]) => list.map((c) => ({ ...c, id: calendarId(account, c.href), account })));
}

/** Every shown server calendar. */
export const shownCalendars = () => allCalendars().filter((c) => c.shown);

/** The name of the calendar with that id, shown or not (the address's last part when unknown). */
export function calendarName(cal: string): string {
  for (const [account, list] of Object.entries(read())) for (const c of list) if (calendarId(account, c.href) === cal) return c.name;
  const last = cal.replace(/\/$/, '').split('/').pop() ?? cal;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** The app colour of the events of the calendar with that id: its server colour on the palette (none when it has none). */
export function calendarEventColor(cal: string): string | undefined {
  const color = allCalendars().find((c) => c.id === cal)?.color;
  return color ? nearestColor(color) : undefined;
}
