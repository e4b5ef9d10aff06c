// STUB: view being written (issue 6).
export function renderMonth(): string {
  return '';
}
import type { CalendarEvent } from '../model/store';
export function eventChip(_event: CalendarEvent, _key: string): string {
  return '';
}
