// Focus that survives the page's rebuilds: views and dialogs replace their markup whole, so the
// focused element is often gone a moment later; its successor is found by what it stands for.

interface FocusMark {
  id: string;
  action: string;
  date: string;
  eventId: string;
  v: string;
  k: string;
  cls: string;
}

function markOf(el: Element): FocusMark {
  const h = el as HTMLElement;
  return {
    id: h.id,
    action: h.dataset?.action ?? '',
    date: h.dataset?.date ?? '',
    eventId: h.dataset?.id ?? '',
    v: h.dataset?.v ?? '',
    k: h.dataset?.k ?? '',
    cls: h.classList.contains('slot') ? 'slot' : '',
  };
}

const attr = (name: string, value: string) => (value ? `[${name}="${CSS.escape(value)}"]` : '');

/** The element that now stands where the marked one stood, if any. */
function findMarked(m: FocusMark): HTMLElement | null {
  if (m.id) return document.getElementById(m.id);
  if (m.cls) return document.querySelector<HTMLElement>('.' + m.cls);
  if (!m.action) return null;
  const sel = attr('data-action', m.action) + attr('data-date', m.date) + attr('data-id', m.eventId) + attr('data-v', m.v) + attr('data-k', m.k);
  return document.querySelector<HTMLElement>(sel);
}

function focusable(el: HTMLElement | null): el is HTMLElement {
  return !!el && el.isConnected && (el.tabIndex >= 0 || isRow(el)) && !el.closest('[hidden],[inert]') && el.getClientRects().length > 0;
}

/** A row of a list that is one Tab stop: whichever row gets the focus becomes the stop. */
const isRow = (el: Element): el is HTMLElement => el instanceof HTMLButtonElement && !!el.closest('[data-rows]');

function takeStop(row: HTMLElement): void {
  for (const b of row.closest('[data-rows]')?.querySelectorAll<HTMLElement>('button') ?? []) b.tabIndex = b === row ? 0 : -1;
}

/** The view's own Tab stop: the focused day, the keyboard slot, or the first control. */
export function viewStop(): HTMLElement | null {
  const view = document.getElementById('view');
  return view?.querySelector<HTMLElement>('[tabindex="0"]') ?? view?.querySelector<HTMLElement>('button:not([tabindex="-1"]), [href]') ?? null;
}

export function focusView(): void {
  viewStop()?.focus();
}

/**
 * Call before a rebuild; the returned function, called after it, focuses the successor of the
 * element that had the focus when it was inside the rebuilt parts (and so was lost).
 */
export function keepFocus(): () => void {
  const active = document.activeElement;
  if (!active || active === document.body) return () => {};
  const mark = markOf(active);
  const inView = !!active.closest('#view');
  return () => {
    if (active.isConnected) return;
    const next = findMarked(mark);
    if (focusable(next)) next.focus({ preventScroll: true });
    // A view switched under the focus hands it to the new view's own stop.
    else if (inView) viewStop()?.focus({ preventScroll: true });
  };
}

/** Where the focus was outside every dialog, so closing a dialog can return it there. */
let outside: { el: Element; mark: FocusMark } | undefined;

function onFocusIn(ev: FocusEvent): void {
  const t = ev.target as Element;
  if (!(t instanceof Element)) return;
  if (isRow(t)) takeStop(t);
  // A popover's buttons stand for nothing to return to: the element that opened it does.
  if (!t.closest('dialog, [popover]')) outside = { el: t, mark: markOf(t) };
}

function onDialogClose(ev: Event): void {
  if (!(ev.target instanceof HTMLDialogElement)) return;
  // Another modal still open keeps the focus to itself.
  if (document.querySelector('dialog[open]')) return;
  const active = document.activeElement;
  if (active && active !== document.body && !ev.target.contains(active)) return;
  if (outside) returnFocus(outside.el, outside.mark);
}

/**
 * Gives the focus back to `el`, or to what now stands for it after a rebuild; a deleted event's
 * chip is gone, so its day, then the view itself, take the focus.
 */
export function returnFocus(el: Element, mark: FocusMark = markOf(el)): void {
  let to = el instanceof HTMLElement && el.isConnected ? el : findMarked(mark);
  if (!focusable(to) && mark.date) to = document.querySelector<HTMLElement>(`#view [data-date="${CSS.escape(mark.date)}"][tabindex]`);
  if (!focusable(to)) to = viewStop();
  if (focusable(to)) to.focus({ preventScroll: true });
}

function tabbables(root: Element): HTMLElement[] {
  return [
    ...root.querySelectorAll<HTMLElement>('button, [href], input, select, textarea, [tabindex]'),
  ].filter((el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && focusable(el) && (el as HTMLInputElement).type !== 'hidden');
}

/** Tab and Shift+Tab go round inside an open modal dialog or dialog popover, in every engine. */
export function trapTab(ev: KeyboardEvent): boolean {
  if (ev.key !== 'Tab' || ev.ctrlKey || ev.altKey || ev.metaKey) return false;
  const dlg = [...document.querySelectorAll('dialog[open]')].pop() ?? [...document.querySelectorAll('[popover][role=dialog]:popover-open')].pop();
  if (!dlg) return false;
  const items = tabbables(dlg);
  if (!items.length) return false;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Element && dlg.contains(active);
  // Radio groups are one stop: the checked radio stands for the group.
  if (!inside || (ev.shiftKey ? active === first || sameGroup(active, first) : active === last || sameGroup(active, last))) {
    ev.preventDefault();
    (ev.shiftKey ? last : first).focus();
    return true;
  }
  return false;
}

function sameGroup(a: Element, b: HTMLElement): boolean {
  return a instanceof HTMLInputElement && a.type === 'radio' && b instanceof HTMLInputElement && b.type === 'radio' && a.name === b.name;
}

export function registerFocusListeners(): void {
  document.addEventListener('focusin', onFocusIn);
  document.addEventListener('close', onDialogClose, true);
}
