import { dateKey, type DateKey, type LocalDate } from '../model/dates';
import { eventsOn, type CalendarEvent } from '../model/store';

/** One occurrence of a record: the days it covers. */
export interface Occurrence {
  event: CalendarEvent;
  date: DateKey;
  endDate: DateKey;
  orig: DateKey;
  moved?: true;
}

/** Every occurrence covering the day, in display order. */
export function occurrencesOn(day: LocalDate): Occurrence[] {
  const k = dateKey(day);
  return eventsOn(day).map((event) => ({ event, date: k, endDate: k, orig: k }));
}
