// STUB: overlap lanes are being written (issue 6); signatures are fixed.
import type { CalendarEvent } from './store';
export interface LanePlacement {
  e: CalendarEvent;
  s: number;
  en: number;
  lane: number;
  n: number;
}
export function layoutLanes(_events: CalendarEvent[]): LanePlacement[] {
  return [];
}
