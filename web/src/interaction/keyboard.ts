// Arrow keys inside the month grid, the time grid, the mini month and the lists of events. Each is
// one Tab stop whose focused day or row moves with the arrows (roving focus); elsewhere the
// document's shortcuts apply.
import { render } from '../frame/frame';
import { settings } from '../frame/settings';
import { state } from '../frame/state';
import { addDays, dateKey, parseDateKey, startOfWeek } from '../model/dates';
import { renderMiniMonth } from '../views/side';
import { slotName } from '../views/timegrid';
import { label } from '../model/i18n';
import { openEditor } from './editor';

const LAST_SLOT = 23 * 60 + 30;

/** The same day of month in the month `delta` months on, kept inside that month. */
export function shiftMonthKeepDay(d: Date, delta: number): Date {
  const last = new Date(d.getFullYear(), d.getMonth() + delta + 1, 0).getDate();
  return new Date(d.getFullYear(), d.getMonth() + delta, Math.min(d.getDate(), last));
}

/** Where a grid key moves from day `d`, with rows of seven days; undefined for other keys. */
export function dayTarget(key: string, d: Date): Date | undefined {
  switch (key) {
    case 'ArrowLeft':
      return addDays(d, -1);
    case 'ArrowRight':
      return addDays(d, 1);
    case 'ArrowUp':
      return addDays(d, -7);
    case 'ArrowDown':
      return addDays(d, 7);
    case 'Home':
      return startOfWeek(d);
    case 'End':
      return addDays(startOfWeek(d), 6);
    case 'PageUp':
      return shiftMonthKeepDay(d, -1);
    case 'PageDown':
      return shiftMonthKeepDay(d, 1);
  }
  return undefined;
}

const sameMonth = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth();
const direction = (from: Date, to: Date) => (to < from ? -1 : 1);

function focusIn(root: ParentNode | null, selector: string): void {
  root?.querySelector<HTMLElement>(selector)?.focus();
}

/** The anchor follows the keyboard; a move out of the shown period turns the view to it. */
function moveAnchor(to: Date, shown: boolean): void {
  const from = state.anchorDate;
  state.anchorDate = to;
  if (shown) {
    // Same period: only the mini month's selected day changes, nothing slides.
    const mini = document.getElementById('mini');
    if (mini) mini.innerHTML = renderMiniMonth();
    return;
  }
  state.slideDirection = direction(from, to);
  render();
}

/** Hands the day's Tab stops over: its cell or slot, its chips and blocks. */
function rove(root: Element, key: string): void {
  for (const el of root.querySelectorAll<HTMLElement>('[data-date]')) {
    if (el.classList.contains('slot')) continue;
    const own = el.dataset.date === key;
    if (el.matches('.cell, .md')) {
      el.tabIndex = own ? 0 : -1;
      el.toggleAttribute('aria-selected', own && el.matches('.cell'));
    } else if (el.matches('.chip, .more, .ev')) el.tabIndex = own ? 0 : -1;
  }
}

function monthKey(ev: KeyboardEvent, t: HTMLElement): boolean {
  const cell = t.closest<HTMLElement>('.cell');
  if (!cell) return false;
  const d = parseDateKey(cell.dataset.date ?? '');
  if ((ev.key === 'Enter' || ev.key === ' ') && t === cell) {
    openEditor(undefined, cell.dataset.date);
    return true;
  }
  const to = dayTarget(ev.key, d);
  if (!to) return false;
  const key = dateKey(to);
  const shown = sameMonth(to, state.anchorDate);
  moveAnchor(to, shown);
  const view = document.getElementById('view');
  if (shown && view) rove(view, key);
  focusIn(view, `.cell[data-date="${key}"]`);
  return true;
}

/** The grid's one Tab stop moves to the half hour `minutes` of day `key`. */
function moveSlot(tg: Element, key: string, minutes: number): void {
  const old = tg.querySelector<HTMLElement>('.slot');
  if (old) {
    old.classList.remove('slot');
    old.tabIndex = -1;
    old.removeAttribute('aria-label');
  }
  const cell = tg.querySelector<HTMLElement>(`.hc[data-date="${key}"][data-min="${minutes}"]`);
  if (!cell) return;
  cell.classList.add('slot');
  cell.tabIndex = 0;
  cell.setAttribute('aria-label', slotName(parseDateKey(key), minutes));
}

function timeGridKey(ev: KeyboardEvent, t: HTMLElement): boolean {
  const holder = t.closest<HTMLElement>('.hc, .ad');
  const tg = t.closest<HTMLElement>('.tg');
  if (!holder || !tg) return false;
  const d = parseDateKey(holder.dataset.date ?? '');
  if ((ev.key === 'Enter' || ev.key === ' ') && t.classList.contains('slot')) {
    openEditor(undefined, t.dataset.date, state.slotMinutes);
    return true;
  }
  const cols = [...tg.querySelectorAll<HTMLElement>('.col')];
  let to: Date | undefined;
  let minutes = state.slotMinutes;
  switch (ev.key) {
    case 'ArrowUp':
      minutes = Math.max(0, minutes - 30);
      to = d;
      break;
    case 'ArrowDown':
      minutes = Math.min(LAST_SLOT, minutes + 30);
      to = d;
      break;
    case 'ArrowLeft':
      to = addDays(d, -1);
      break;
    case 'ArrowRight':
      to = addDays(d, 1);
      break;
    case 'Home':
      to = parseDateKey(cols[0]?.dataset.date ?? '');
      break;
    case 'End':
      to = parseDateKey(cols[cols.length - 1]?.dataset.date ?? '');
      break;
    case 'PageUp':
    case 'PageDown':
      to = addDays(d, (ev.key === 'PageUp' ? -1 : 1) * (settings.view === 'day' ? 1 : 7));
      break;
    default:
      return false;
  }
  state.slotMinutes = minutes;
  const key = dateKey(to);
  const col = cols.find((c) => c.dataset.date === key);
  moveAnchor(to, !!col);
  if (col) {
    moveSlot(tg, key, minutes);
    rove(tg, key);
  }
  const slot = document.querySelector<HTMLElement>('#view .slot');
  slot?.focus({ preventScroll: true });
  slot?.scrollIntoView({ block: 'nearest' });
  return true;
}

function miniKey(ev: KeyboardEvent, t: HTMLElement): boolean {
  if (!t.classList.contains('md')) return false;
  const to = dayTarget(ev.key, parseDateKey(t.dataset.date ?? ''));
  if (!to) return false;
  const key = dateKey(to);
  const mini = document.getElementById('mini');
  if (sameMonth(to, state.anchorDate)) {
    if (mini) rove(mini, key);
  } else {
    // The mini month always shows the anchor's month, so leaving it moves the anchor.
    state.slideDirection = direction(state.anchorDate, to);
    state.anchorDate = to;
    render();
  }
  focusIn(mini, `.md[data-date="${key}"]`);
  return true;
}

/** Lists that are one Tab stop (the agenda, the upcoming events): Up, Down, Home and End move. */
function listKey(ev: KeyboardEvent, t: HTMLElement): boolean {
  const list = t.closest<HTMLElement>('[data-rows]');
  const rows = list ? [...list.querySelectorAll<HTMLElement>('button')].filter((b) => b.getClientRects().length > 0) : [];
  const at = rows.indexOf(t);
  if (at < 0) return false;
  const to = ({ ArrowUp: at - 1, ArrowDown: at + 1, Home: 0, End: rows.length - 1 } as Record<string, number>)[ev.key];
  const next = to === undefined ? undefined : rows[to];
  if (!next) return to !== undefined; // at either end the key does nothing else
  next.focus();
  next.scrollIntoView({ block: 'nearest' });
  return true;
}

/** The view switch is one Tab stop too: Left, Right, Home and End move between its buttons. */
function switchKey(ev: KeyboardEvent, t: HTMLElement): boolean {
  const group = t.closest<HTMLElement>('#views');
  const buttons = group ? [...group.querySelectorAll<HTMLElement>('button')] : [];
  const at = buttons.indexOf(t);
  if (at < 0) return false;
  const n = buttons.length;
  const to = ({ ArrowLeft: (at + n - 1) % n, ArrowRight: (at + 1) % n, Home: 0, End: n - 1 } as Record<string, number>)[ev.key];
  if (to === undefined) return false;
  for (const [i, b] of buttons.entries()) b.tabIndex = i === to ? 0 : -1;
  buttons[to].focus();
  return true;
}

/**
 * Ctrl+Z outside text fields presses the newest Undo of a toast still shown, so a deletion or a
 * move can be taken back without reaching for the toast.
 */
export function handleUndoKey(ev: KeyboardEvent): boolean {
  if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey || (ev.key ?? '').toLowerCase() !== 'z') return false;
  const t = ev.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) return false;
  const undo = label('undo');
  const buttons = [...document.querySelectorAll<HTMLButtonElement>('#toasts .toast:not(.out) button')].filter((b) => b.textContent === undo);
  const last = buttons.pop();
  if (!last) return false;
  ev.preventDefault();
  last.click();
  return true;
}

/** A key inside one of the grids; true when it was used there. Modified keys are left alone. */
export function handleGridKey(ev: KeyboardEvent): boolean {
  if (ev.ctrlKey || ev.metaKey || ev.altKey || ev.shiftKey) return false;
  const t = ev.target;
  if (!(t instanceof HTMLElement)) return false;
  const used = t.closest('.month')
    ? monthKey(ev, t)
    : t.closest('.tg')
      ? timeGridKey(ev, t)
      : t.closest('.mini-g')
        ? miniKey(ev, t)
        : t.closest('#views')
          ? switchKey(ev, t)
          : listKey(ev, t);
  if (used) ev.preventDefault();
  return used;
}
