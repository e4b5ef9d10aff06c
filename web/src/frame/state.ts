import { today } from '../model/dates';

/** Height of one hour in the time grid, px. */
export const hourHeight = 52;

/** Front-end state that lives for one run and is never stored. */
export const state = {
  anchorDate: today(),
  sidebarOpen: true,
  /** The side panel follows the window's width until the user toggles it. */
  sidebarAuto: true,
  slideDirection: 0 as -1 | 0 | 1,
  gridScrollTop: undefined as number | undefined,
  /** Minutes after midnight of the time grid's keyboard slot. */
  slotMinutes: 9 * 60,
  /** Agenda days whose "+N more" was used: date -> rows drawn. */
  agendaRows: new Map<string, number>(),
};
