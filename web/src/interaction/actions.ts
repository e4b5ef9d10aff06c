import { agendaAt, gotoDay, goToday, moreRows, navigate, redrawIfStale, selectDay, setView, shiftMonth, toggleSidebar } from '../frame/frame';
import { isViewName, saveSettings, settings } from '../frame/settings';
import { hourHeight, state } from '../frame/state';
import { dateKey } from '../model/dates';
import { applyTheme } from '../appearance/palette';
import { askRestore, backupNow, cancelRestore, restoreBackup } from './backups';
import { duplicateWithToast } from './changes';
import { deleteAsked } from './scope';
import { editorChanged, openEditor, submitEditor } from './editor';
import { chooseWeekdays } from './ruleEditor';
import { hideDetails, registerDetails, showDetails } from './details';
import { runSearch } from './search';
import { applySetting, renderSettings } from './settingsDialog';
import { exportEvents, importEvents } from '../exchange/exchange';
import { focusView, registerFocusListeners, trapTab } from './focus';
import { handleGridKey, handleUndoKey } from './keyboard';
import { registerDateFields } from './datefield';
import { requestSync } from '../sync/status';

/** The one pending search debounce, if any. */
export let searchTimer: ReturnType<typeof setTimeout> | undefined;

/** Where the last pointer press began; see onClick. */
let pressTarget: EventTarget | null = null;

const byId = (id: string) => document.getElementById(id);

function hideResults(): void {
  byId('results')?.setAttribute('hidden', '');
}

/** Carries out one named action; names outside the table do nothing. */
export function dispatchAction(action: string, el: HTMLElement, ev: MouseEvent): void {
  const { id = '', date = '', v = '', k = '' } = el.dataset;
  switch (action) {
    case 'menu':
      return toggleSidebar();
    case 'today':
      return goToday();
    case 'prev':
      return navigate(-1);
    case 'next':
      return navigate(1);
    case 'view':
      if (isViewName(v)) setView(v);
      return;
    case 'new':
      return openEditor(undefined, dateKey(state.anchorDate));
    case 'settings': {
      renderSettings();
      const dlg = byId('setDlg') as HTMLDialogElement | null;
      if (dlg && !dlg.open) dlg.showModal();
      return;
    }
    case 'closeDlg':
      el.closest('dialog')?.close();
      return;
    case 'syncNow':
      return requestSync(0);
    case 'mprev':
      return shiftMonth(-1);
    case 'mnext':
      return shiftMonth(1);
    case 'mday':
      return selectDay(date);
    case 'goto':
      return gotoDay(date);
    case 'agendaAt':
      return agendaAt(date);
    case 'moreRows':
      return moreRows(date);
    case 'cell':
      return openEditor(undefined, date);
    case 'col': {
      const top = el.getBoundingClientRect().top;
      return openEditor(undefined, date, Math.floor(((ev.clientY - top) / hourHeight) * 2) * 30);
    }
    case 'edit':
      hideResults();
      return showDetails(el);
    case 'open':
      hideDetails();
      return openEditor(id, date);
    case 'closePop':
      return hideDetails();
    case 'del':
      hideDetails();
      void deleteAsked(id, date);
      return;
    case 'dup':
      hideDetails();
      void duplicateWithToast(id);
      return;
    case 'weekdays': {
      const form = el.closest('form');
      if (form) chooseWeekdays(form);
      return;
    }
    case 'export':
      void exportEvents();
      return;
    case 'exportIcs':
      void exportEvents('ics');
      return;
    case 'import':
      void importEvents();
      return;
    case 'askRestore':
      return askRestore(id);
    case 'cancelRestore':
      return cancelRestore();
    case 'restoreBackup':
      void restoreBackup(id);
      return;
    case 'backupNow':
      void backupNow();
      return;
    case 'set':
      settings[k] = k === 'weekStart' ? Number(v) : v;
      return applySetting(k);
    case 'skip':
      ev.preventDefault();
      return focusView();
  }
}

/** An ink circle centred on the pointer, twice the control's larger side. */
export function ripple(ev: MouseEvent): void {
  const host = (ev.target as Element | null)?.closest<HTMLElement>('.rp');
  if (!host) return;
  const box = host.getBoundingClientRect();
  const s = Math.max(box.width, box.height) * 2;
  const r = document.createElement('span');
  r.className = 'ripple';
  r.style.width = r.style.height = `${s}px`;
  r.style.left = `${ev.clientX - box.left - s / 2}px`;
  r.style.top = `${ev.clientY - box.top - s / 2}px`;
  host.append(r);
  setTimeout(() => r.remove(), 600);
}

function onClick(ev: MouseEvent): void {
  const target = ev.target as Element | null;
  if (!target) return;
  const pressedAt = pressTarget;
  pressTarget = null;
  // A click on a modal dialog's backdrop lands on the dialog element itself. So does a press
  // inside the dialog released over the backdrop (selecting a field's text by dragging), which
  // must not throw the dialog's unsaved input away.
  if (target instanceof HTMLDialogElement) {
    const pressedInside = pressedAt instanceof Node && pressedAt !== target && target.contains(pressedAt);
    if (!pressedInside) target.close();
    return;
  }
  if (!target.closest('.search')) hideResults();
  const el = target.closest<HTMLElement>('[data-action]');
  if (!el) return;
  dispatchAction(el.dataset.action ?? '', el, ev);
  ripple(ev);
}

/** A double click on an event skips its details and opens the editor. */
function onDblClick(ev: MouseEvent): void {
  const el = (ev.target as Element | null)?.closest?.<HTMLElement>('[data-action=edit]');
  if (!el) return;
  hideDetails();
  hideResults();
  openEditor(el.dataset.id, el.dataset.date);
}

function onSubmit(ev: SubmitEvent): void {
  const form = ev.target as HTMLFormElement;
  if (form.id !== 'evForm') return;
  ev.preventDefault();
  void submitEditor(form);
}

function onChange(ev: Event): void {
  const t = ev.target as HTMLInputElement;
  if (t.name === 'allDay') {
    byId('times')?.toggleAttribute('hidden', t.checked);
    return;
  }
  const key = t.dataset?.set;
  if (key) {
    settings[key] = t.checked;
    applySetting(key, false);
  }
}

function onInput(ev: Event): void {
  const t = ev.target as HTMLInputElement;
  if (t.id === 'q') {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = undefined;
      runSearch(t.value);
    }, 120);
  }
  if (t.id === 'seedInput') {
    settings.seed = t.value;
    applyTheme(settings);
    saveSettings();
  }
  if (t.form?.id === 'evForm' && t.name) editorChanged(t.form, t.name);
  t.closest?.('.tf.err, .wdays.err')?.classList.remove('err');
}

function onScroll(ev: Event): void {
  const t = ev.target as HTMLElement;
  if (t.classList?.contains('tg-scroll')) state.gridScrollTop = t.scrollTop;
}

const viewKeys: Record<string, 'month' | 'week' | 'day' | 'agenda'> = { m: 'month', w: 'week', d: 'day', a: 'agenda' };

function onKeydown(ev: KeyboardEvent): void {
  const key = (ev.key ?? '').toLowerCase(); // autofill sends keydown without a key
  if ((ev.ctrlKey || ev.metaKey) && key === 'k') {
    ev.preventDefault();
    byId('q')?.focus();
    return;
  }
  if (ev.key === 'Escape') {
    // A search still waiting on its debounce would show the results again.
    clearTimeout(searchTimer);
    searchTimer = undefined;
    hideResults();
    byId('q')?.blur();
    return;
  }
  // Before the shortcuts: inside a grid the arrows move the focused day, not the period.
  if (trapTab(ev) || handleGridKey(ev) || handleUndoKey(ev)) return;
  const t = ev.target as Element;
  if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) return;
  if (document.querySelector('dialog[open]')) return;
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
  if (key === 'n') {
    ev.preventDefault();
    openEditor(undefined, dateKey(state.anchorDate));
  } else if (key === 't') goToday();
  else if (viewKeys[key]) setView(viewKeys[key]);
  else if (key === 'arrowleft') navigate(-1);
  else if (key === 'arrowright') navigate(1);
}

/** Registered once when the script loads; never removed. */
export function registerListeners(): void {
  document.addEventListener('pointerdown', (ev) => (pressTarget = ev.target));
  document.addEventListener('click', onClick);
  document.addEventListener('dblclick', onDblClick);
  registerDetails();
  document.addEventListener('submit', onSubmit);
  document.addEventListener('change', onChange);
  document.addEventListener('input', onInput);
  document.addEventListener('scroll', onScroll, true);
  document.addEventListener('keydown', onKeydown);
  document.addEventListener('contextmenu', (ev) => ev.preventDefault());
  registerFocusListeners();
  registerDateFields();
  // Back in sight the day may have changed; the window's first showing, just after the first
  // drawing, draws nothing again (at 10,000 events that cost the first picture tens of ms).
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) redrawIfStale();
  });
}
