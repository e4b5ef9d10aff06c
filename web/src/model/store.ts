// STUB: the event store is being written (issue 4); signatures are fixed.
import type { DateKey, LocalDate, TimeOfDay } from './dates';

export interface CalendarEvent {
  id: string;
  title: string;
  loc: string;
  desc: string;
  date: DateKey;
  allDay: boolean;
  start: TimeOfDay;
  end: TimeOfDay;
  color: string;
  repeat: string;
  remind: number;
}

export type EventFields = Omit<CalendarEvent, 'id'>;

export const eventColors = ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'] as const;

export const events: CalendarEvent[] = [];
export const firedReminders = new Set<string>();

export function loadEvents(): void {}
export function saveEvents(): boolean {
  return true;
}
export function newEventId(): string {
  return Date.now().toString(36);
}
export function occursOn(_e: CalendarEvent, _day: LocalDate): boolean {
  return false;
}
export function eventsOn(_day: LocalDate): CalendarEvent[] {
  return [];
}
export function addEvent(_m: EventFields): void {}
export function updateEvent(_id: string, _m: Partial<EventFields>): void {}
export function deleteEvent(_id: string): void {}
export function duplicateEvent(_id: string): void {}
export function moveEvent(_id: string, _from: DateKey, _to: DateKey, _newStart?: number): void {}
export function appendEvents(_records: CalendarEvent[]): void {}
