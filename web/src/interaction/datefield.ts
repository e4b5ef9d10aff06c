// Date and time fields in the app's own language, week start and clock, whatever the system
// locale: the stored field keeps YYYY-MM-DD or HH:MM and hides; a text field in the user's format
// stands in for it, with a month picker for dates and a list of half hours for times (a combobox:
// the focus stays in the field while the arrows move through the list).
import { settings } from '../frame/settings';
import { icons } from '../frame/icons';
import { addDays, dateKey, formatDate, capitalize, formatTime, pad2, parseDateKey, today, weekdayNames } from '../model/dates';
import { holidayOf } from '../model/holidays';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { toLunar, lunarLabel } from '../model/lunar';
import { gridStart } from '../views/month';
import { dayName } from '../views/names';
import { markFieldError } from './editor';
import { dayTarget } from './keyboard';

type Kind = 'date' | 'time';

/** The typed form of a date: day, month and year in the language's order. */
export function datePattern(): string {
  return label('dateFmt');
}

export function timePattern(): string {
  return settings.timeFmt === '12' ? label('timeFmt12') : 'HH:MM';
}

export function showDate(key: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return key;
  return datePattern().startsWith('DD') ? `${m[3]}/${m[2]}/${m[1]}` : `${m[2]}/${m[3]}/${m[1]}`;
}

/** A typed date as a DateKey; '' for an empty text; undefined when it is no real date. */
export function parseDateText(text: string): string | undefined {
  const t = text.trim();
  if (!t) return '';
  const parts = t.split(/[\s/.\-]+/).filter(Boolean);
  if (parts.length !== 3 || !parts.every((p) => /^\d+$/.test(p))) return undefined;
  let y: string, mo: string, d: string;
  if (parts[0].length === 4) [y, mo, d] = parts;
  else if (datePattern().startsWith('DD')) [d, mo, y] = parts;
  else [mo, d, y] = parts;
  if (y.length !== 4 || mo.length > 2 || d.length > 2) return undefined;
  const key = `${y}-${pad2(Number(mo))}-${pad2(Number(d))}`;
  // 31/02 rolls over into March: such a day does not exist.
  return dateKey(parseDateKey(key)) === key ? key : undefined;
}

export function showTime(t: string): string {
  return formatTime(t);
}

/** A typed time as HH:MM; '' for an empty text; undefined when it is no time of day. */
export function parseTimeText(text: string): string | undefined {
  const t = text.trim().toLowerCase();
  if (!t) return '';
  const m = /^(\d{1,2})(?:\s*[:.h]\s*(\d{2})|(\d{2}))?\s*(am|pm|a\.m\.|p\.m\.|a|p|sa|ch)?$/.exec(t);
  if (!m) return undefined;
  let h = Number(m[1]);
  const min = Number(m[2] ?? m[3] ?? 0);
  const suffix = m[4]?.[0];
  if (min > 59) return undefined;
  if (suffix) {
    if (h < 1 || h > 12) return undefined;
    const pm = suffix === 'p' || suffix === 'c';
    h = (h % 12) + (pm ? 12 : 0);
  } else if (h > 23) return undefined;
  return `${pad2(h)}:${pad2(min)}`;
}

const kindOf = (store: HTMLInputElement): Kind => (store.dataset.df === 'time' ? 'time' : 'date');
const show = (kind: Kind, v: string) => (kind === 'date' ? showDate(v) : showTime(v));
const parse = (kind: Kind, text: string) => (kind === 'date' ? parseDateText(text) : parseTimeText(text));
const pattern = (kind: Kind) => (kind === 'date' ? datePattern() : timePattern());

const valueOf = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!;

function textFor(store: HTMLInputElement): HTMLInputElement | null {
  const next = store.nextElementSibling;
  return next instanceof HTMLInputElement && next.classList.contains('df-text') ? next : null;
}

function storeFor(text: HTMLInputElement): HTMLInputElement | null {
  const prev = text.previousElementSibling;
  return prev instanceof HTMLInputElement && prev.classList.contains('df-store') ? prev : null;
}

/** Turns every native date and time field under `root` into a field in the app's format. */
export function enhanceDateFields(root: ParentNode): void {
  const fields = root.querySelectorAll<HTMLInputElement>('input[type=date][name], input[type=time][name]');
  for (const store of fields) {
    const kind: Kind = store.type === 'date' ? 'date' : 'time';
    const name = store.closest('label')?.querySelector('span')?.textContent ?? '';
    const value = store.value;
    store.type = 'text';
    store.classList.add('df-store');
    store.dataset.df = kind;
    store.tabIndex = -1;
    store.setAttribute('aria-hidden', 'true');
    // Whoever sets the stored value (code or a test) sees it shown in the user's format.
    Object.defineProperty(store, 'value', {
      configurable: true,
      get: () => valueOf.get!.call(store),
      set: (v: string) => {
        valueOf.set!.call(store, v);
        const text = textFor(store);
        if (text) text.value = show(kind, String(v));
      },
    });
    store.insertAdjacentHTML(
      'afterend',
      `<input class="df-text" type="text" autocomplete="off" spellcheck="false" inputmode="${kind === 'date' ? 'numeric' : 'text'}"` +
        ` placeholder="${escapeHtml(pattern(kind))}" aria-label="${escapeHtml(name + ' (' + pattern(kind) + ')')}"` +
        (kind === 'time' ? ' role="combobox" aria-autocomplete="none" aria-haspopup="listbox" aria-expanded="false"' : '') +
        ` value="${escapeHtml(show(kind, value))}">` +
        (kind === 'date'
          ? `<button type="button" class="df-btn icon-btn sm" aria-haspopup="dialog" aria-expanded="false" aria-label="${escapeHtml(label('pickDate'))}" title="${escapeHtml(label('pickDate'))}">${icons.logo}</button>`
          : // The list is reached from the field with the arrows; the button is for the pointer.
            `<button type="button" class="df-btn icon-btn sm" data-kind="time" tabindex="-1" aria-hidden="true" title="${escapeHtml(label('pickTime'))}">${icons.clock}</button>`),
    );
  }
}

/** Typing: a readable entry goes to the stored field at once, an unreadable one is marked. */
function onInput(ev: Event): void {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return;
  if (t.classList.contains('df-store')) {
    // Typed into the stored field itself (tests, autofill): show it.
    const text = textFor(t);
    if (text) text.value = show(kindOf(t), valueOf.get!.call(t));
    return;
  }
  if (!t.classList.contains('df-text')) return;
  const store = storeFor(t);
  if (!store) return;
  followTyping(t);
  const v = parse(kindOf(store), t.value);
  t.toggleAttribute('aria-invalid', v === undefined);
  if (v === undefined) return;
  valueOf.set!.call(store, v);
  store.dispatchEvent(new Event('input', { bubbles: true }));
  store.dispatchEvent(new Event('change', { bubbles: true }));
}

function onFocusOut(ev: FocusEvent): void {
  const t = ev.target;
  if (times?.text === t) closeTimes();
  if (!(t instanceof HTMLInputElement) || !t.classList.contains('df-text')) return;
  const store = storeFor(t);
  if (store && parse(kindOf(store), t.value) !== undefined) t.value = show(kindOf(store), store.value);
}

function onFocusIn(ev: FocusEvent): void {
  // A check that marks the stored field hands the focus to the field the user sees.
  const t = ev.target;
  if (t instanceof HTMLInputElement && t.classList.contains('df-store')) textFor(t)?.focus();
}

/** Before the form is read: an entry that could not be read is named with its format. */
function onSubmit(ev: SubmitEvent): void {
  const form = ev.target;
  if (!(form instanceof HTMLFormElement)) return;
  for (const text of form.querySelectorAll<HTMLInputElement>('.df-text')) {
    const store = storeFor(text);
    if (!store || text.closest('[hidden]')) continue;
    const kind = kindOf(store);
    if (parse(kind, text.value) !== undefined) continue;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    markFieldError(store, label(kind === 'date' ? 'badDate' : 'badTimeText').replace('{f}', pattern(kind)));
    return;
  }
}

// ---- The list of times ----

/** Half hours from midnight, as HH:MM. */
const SLOTS = Array.from({ length: 48 }, (_, i) => `${pad2(i >> 1)}:${i % 2 ? '30' : '00'}`);
/** PageUp and PageDown move by two hours. */
const PAGE = 4;

/** The open list, the field it belongs to and its highlighted time. */
let times: { text: HTMLInputElement; el: HTMLElement; at: number } | undefined;

/** The half hour at or before `hhmm` (a stored value), else 09:00. */
function slotOf(hhmm: string): number {
  const m = /^(\d{2}):(\d{2})$/.exec(hhmm);
  return m ? Number(m[1]) * 2 + (Number(m[2]) >= 30 ? 1 : 0) : 18;
}

function markTime(at: number): void {
  if (!times) return;
  times.at = Math.max(0, Math.min(SLOTS.length - 1, at));
  for (const o of times.el.querySelectorAll<HTMLElement>('[role=option]')) {
    const on = o.id === `tp-${times.at}`;
    o.classList.toggle('on', on);
    o.setAttribute('aria-selected', String(on));
    if (on) o.scrollIntoView({ block: 'nearest' });
  }
  times.text.setAttribute('aria-activedescendant', `tp-${times.at}`);
}

function openTimes(text: HTMLInputElement): void {
  const store = storeFor(text);
  if (!store) return;
  closeTimes();
  closePicker(false);
  const el = document.createElement('div');
  el.className = 'tp';
  el.id = 'dfTimes';
  el.setAttribute('role', 'listbox');
  el.setAttribute('aria-label', store.closest('label')?.querySelector('span')?.textContent ?? label('pickTime'));
  el.innerHTML = SLOTS.map((t, i) => `<div role="option" id="tp-${i}" class="tp-o" data-t="${t}" aria-selected="false">${escapeHtml(showTime(t))}</div>`).join('');
  (text.closest('.row') ?? text.closest('label') ?? text).after(el);
  times = { text, el, at: 0 };
  text.setAttribute('aria-expanded', 'true');
  text.setAttribute('aria-controls', el.id);
  markTime(slotOf(store.value));
  // Opened with the current time in the middle, so the times around it show on both sides.
  const on = el.querySelector<HTMLElement>('.tp-o.on');
  if (on) el.scrollTop += on.getBoundingClientRect().top - el.getBoundingClientRect().top - (el.clientHeight - on.offsetHeight) / 2;
}

function closeTimes(): void {
  if (!times) return;
  const { text, el } = times;
  times = undefined;
  el.remove();
  text.setAttribute('aria-expanded', 'false');
  text.removeAttribute('aria-activedescendant');
  text.removeAttribute('aria-controls');
}

/** A value chosen from a picker or list: stored, shown, and any error mark of the field gone. */
function fill(store: HTMLInputElement, value: string): void {
  store.value = value;
  textFor(store)?.removeAttribute('aria-invalid');
  store.closest('.tf')?.classList.remove('err');
  store.dispatchEvent(new Event('input', { bubbles: true }));
  store.dispatchEvent(new Event('change', { bubbles: true }));
}

function pickTime(at: number): void {
  if (!times) return;
  const { text } = times;
  const store = storeFor(text);
  closeTimes();
  if (!store) return;
  fill(store, SLOTS[at]);
  text.focus();
}

const isTimeText = (t: EventTarget | null): t is HTMLInputElement =>
  t instanceof HTMLInputElement && t.classList.contains('df-text') && storeFor(t)?.dataset.df === 'time';

/** Keys in a time field: Down (or Alt+Down) opens the list; inside it the arrows, pages, Enter and Escape. */
function timeKey(ev: KeyboardEvent, text: HTMLInputElement): boolean {
  if (ev.ctrlKey || ev.metaKey || ev.shiftKey) return false;
  const open = times?.text === text;
  if (!open) {
    if (ev.key !== 'ArrowDown') return false;
    openTimes(text);
    return true;
  }
  const at = times!.at;
  const to = ({ ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + PAGE, PageUp: at - PAGE } as Record<string, number>)[ev.key];
  if (to !== undefined && !ev.altKey) markTime(to);
  else if (ev.key === 'Enter' || (ev.altKey && ev.key === 'ArrowUp')) pickTime(at);
  else if (ev.key === 'Escape') closeTimes();
  else {
    if (ev.key === 'Tab') closeTimes();
    return false;
  }
  return true;
}

/** Typing while the list is open moves its highlight to the time typed so far. */
function followTyping(text: HTMLInputElement): void {
  if (times?.text !== text) return;
  const v = parseTimeText(text.value);
  if (v) markTime(slotOf(v));
}

// ---- The month picker ----

/** The month the open picker shows, and the field it fills. */
let picker: { store: HTMLInputElement; month: Date; el: HTMLElement } | undefined;

function pickerMarkup(month: Date, selected: string): string {
  const g = gridStart(month);
  const todayKey = dateKey(today());
  const m = month.getMonth();
  const head = capitalize(formatDate({ month: 'long', year: 'numeric' }, month));
  const focusKey = selected && parseDateKey(selected).getMonth() === m && parseDateKey(selected).getFullYear() === month.getFullYear() ? selected : dateKey(new Date(month.getFullYear(), m, 1));
  let html =
    `<div class="dp-h"><button type="button" class="icon-btn sm" data-dp="-1" aria-label="${escapeHtml(label('prevMonth'))}">${icons.chevL}</button>` +
    `<b aria-live="polite">${escapeHtml(head)}</b>` +
    `<button type="button" class="icon-btn sm" data-dp="1" aria-label="${escapeHtml(label('nextMonth'))}">${icons.chevR}</button></div>` +
    `<div class="dp-g" role="grid" aria-label="${escapeHtml(head)}"><div class="dp-r" role="row">`;
  const long = weekdayNames(7, 'long');
  weekdayNames(7, 'narrow').forEach((n, i) => (html += `<span class="dow" role="columnheader" aria-label="${escapeHtml(long[i])}">${escapeHtml(n)}</span>`));
  html += '</div>';
  for (let i = 0; i < 42; i++) {
    const d = addDays(g, i);
    const k = dateKey(d);
    if (i % 7 === 0) html += (i ? '</div>' : '') + '<div class="dp-r" role="row">';
    let cls = 'dp-d';
    if (d.getMonth() !== m) cls += ' dim';
    if (k === todayKey) cls += ' today';
    if (k === selected) cls += ' sel';
    const hol = holidayOf(d);
    if (hol) cls += ' hol';
    const l = settings.lunar ? toLunar(d) : undefined;
    html +=
      `<span role="gridcell"><button type="button" class="${cls}" data-date="${k}" tabindex="${k === focusKey ? 0 : -1}"` +
      ` aria-label="${escapeHtml(dayName(d))}"${k === selected ? ' aria-selected="true"' : ''}${k === todayKey ? ' aria-current="date"' : ''}` +
      (hol ? ` title="${escapeHtml(label('h.' + hol))}"` : '') +
      `>${d.getDate()}` +
      (l ? `<small aria-hidden="true">${l.d === 1 ? lunarLabel(d) : l.d}</small>` : '') +
      `</button></span>`;
  }
  return html + '</div></div>';
}

function drawPicker(focusKey?: string): void {
  if (!picker) return;
  picker.el.innerHTML = pickerMarkup(picker.month, picker.store.value);
  const target = focusKey ? picker.el.querySelector<HTMLElement>(`[data-date="${focusKey}"]`) : null;
  (target ?? picker.el.querySelector<HTMLElement>('.dp-d[tabindex="0"]'))?.focus();
}

function openPicker(button: HTMLElement): void {
  const store = button.parentElement?.querySelector<HTMLInputElement>('.df-store');
  if (!store) return;
  closePicker(false);
  closeTimes();
  const row = button.closest('.row') ?? button.closest('label') ?? button;
  const el = document.createElement('div');
  el.className = 'dp';
  el.setAttribute('role', 'dialog');
  el.setAttribute('aria-label', label('pickDate'));
  row.after(el);
  const base = store.value ? parseDateKey(store.value) : today();
  picker = { store, month: new Date(base.getFullYear(), base.getMonth(), 1), el };
  button.setAttribute('aria-expanded', 'true');
  drawPicker();
}

function closePicker(refocus: boolean): void {
  if (!picker) return;
  const { store, el } = picker;
  picker = undefined;
  el.remove();
  store.parentElement?.querySelector('.df-btn')?.setAttribute('aria-expanded', 'false');
  if (refocus) textFor(store)?.focus();
}

function choose(key: string): void {
  if (!picker) return;
  fill(picker.store, key);
  closePicker(true);
}

function onClick(ev: MouseEvent): void {
  const t = ev.target instanceof Element ? ev.target : null;
  if (!t) return;
  const btn = t.closest<HTMLElement>('.df-btn');
  if (btn) {
    ev.preventDefault(); // inside a label: no click is passed on to the field
    const text = btn.parentElement?.querySelector<HTMLInputElement>('.df-text');
    if (btn.dataset.kind === 'time' && text) {
      const open = times?.text === text;
      text.focus();
      if (open) closeTimes();
      else openTimes(text);
    } else if (picker && btn.parentElement?.contains(picker.store)) closePicker(true);
    else openPicker(btn);
    return;
  }
  const option = t.closest<HTMLElement>('.tp-o');
  if (option && times?.el.contains(option)) return pickTime(SLOTS.indexOf(option.dataset.t ?? ''));
  if (!picker) return;
  if (!picker.el.contains(t)) {
    closePicker(false);
    return;
  }
  const day = t.closest<HTMLElement>('.dp-d');
  if (day?.dataset.date) return choose(day.dataset.date);
  const step = t.closest<HTMLElement>('[data-dp]');
  if (step) {
    picker.month = new Date(picker.month.getFullYear(), picker.month.getMonth() + Number(step.dataset.dp), 1);
    picker.el.innerHTML = pickerMarkup(picker.month, picker.store.value);
    picker.el.querySelector<HTMLElement>(`[data-dp="${step.dataset.dp}"]`)?.focus();
  }
}

/** Keys inside the picker: arrows move the day, Escape closes the picker only. Capture phase. */
function onKeydown(ev: KeyboardEvent): void {
  if (isTimeText(ev.target) && timeKey(ev, ev.target)) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    return;
  }
  if (!picker) return;
  const t = ev.target instanceof HTMLElement ? ev.target : null;
  if (ev.key === 'Escape' && t && (picker.el.contains(t) || t === textFor(picker.store))) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    closePicker(true);
    return;
  }
  if (!t?.classList.contains('dp-d') || ev.ctrlKey || ev.altKey || ev.metaKey || ev.shiftKey) return;
  const to = dayTarget(ev.key, parseDateKey(t.dataset.date ?? ''));
  if (!to) return;
  ev.preventDefault();
  ev.stopImmediatePropagation();
  picker.month = new Date(to.getFullYear(), to.getMonth(), 1);
  const key = dateKey(to);
  if (picker.el.querySelector(`.dp-d[data-date="${key}"]:not(.dim)`)) {
    for (const b of picker.el.querySelectorAll<HTMLElement>('.dp-d')) b.tabIndex = b.dataset.date === key ? 0 : -1;
    picker.el.querySelector<HTMLElement>(`[data-date="${key}"]`)?.focus();
  } else drawPicker(key);
}

/** The Escape that closes the picker must not also close the dialog. */
function onCancel(ev: Event): void {
  if (times && ev.target instanceof HTMLDialogElement && ev.target.contains(times.el)) {
    ev.preventDefault();
    closeTimes();
  }
  if (picker && ev.target instanceof HTMLDialogElement && ev.target.contains(picker.el)) {
    ev.preventDefault();
    closePicker(true);
  }
}

export function registerDateFields(): void {
  document.addEventListener('input', onInput, true);
  document.addEventListener('focusout', onFocusOut);
  document.addEventListener('focusin', onFocusIn);
  document.addEventListener('submit', onSubmit, true);
  document.addEventListener('click', onClick, true);
  document.addEventListener('keydown', onKeydown, true);
  document.addEventListener('cancel', onCancel, true);
  document.addEventListener('close', () => (closePicker(false), closeTimes()), true);
  // A press on the list or on the field's button keeps the focus in the field.
  document.addEventListener('mousedown', (ev) => {
    const t = ev.target instanceof Element ? ev.target : null;
    if (t && ((times && times.el.contains(t)) || t.closest('.df-btn[data-kind=time]'))) ev.preventDefault();
  });
  // Dialogs are rebuilt whole; their new date and time fields are taken over as they arrive.
  const watch = new MutationObserver((records) => {
    for (const r of records) if (r.target instanceof Element && r.addedNodes.length) enhanceDateFields(r.target);
  });
  for (const d of document.querySelectorAll('dialog')) watch.observe(d, { childList: true, subtree: true });
}
