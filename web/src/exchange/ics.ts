// The .ics reader and writer, loaded on demand (its own chunk) when the user imports or exports one.
export { IcsError, planImport, readICalendar, readICalendarInSteps, type IcsImport, type ImportPlan } from './icsImport';
export { writeICalendar, type IcsExport } from './icsExport';
export type { IcsRecord } from './icsRecord';
