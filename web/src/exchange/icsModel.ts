// What the .ics writer asks of the model: a series' start days from the model's own expansion.
import { parseDateKey } from '../model/dates';
import { expand, type CalendarEvent } from '../model/store';

/** Start days of a series' occurrences between two days. */
export const lunarDays = (r: CalendarEvent, from: string, to: string) => expand(r, parseDateKey(from), parseDateKey(to)).map((o) => o.date);

/** Start day of a counted series' last occurrence, its left-out days counted too. */
export const lastDay = (r: CalendarEvent) => expand({ ...r, exdates: undefined }, parseDateKey(r.date), parseDateKey('9999-12-31')).at(-1)?.date;
