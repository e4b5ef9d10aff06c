// One event record for tests: a one-hour timed event unless the fields say otherwise.
import type { CalendarEvent } from '../src/model/store';

export function makeEvent(id: string, fields: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    id,
    title: `Event ${id}`,
    loc: '',
    desc: '',
    date: '2025-03-10',
    allDay: false,
    start: '10:00',
    end: '11:00',
    color: '#1a73e8',
    repeat: 'none',
    remind: -1,
    ...fields,
  };
}
