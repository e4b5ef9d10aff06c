import { state } from '../frame/state';
import { addDays, dateKey, dayDiff, minutesOf, pad2, parseDateKey, today, type DateKey } from '../model/dates';
import { escapeHtml, textOf } from '../model/html';
import { label } from '../model/i18n';
import { addEvent, changeOccurrence, eventColors, events, occurrenceOf, setCalendar, TEXT_LIMITS, updateEvent, type Change, type EventFields } from '../model/store';
import { calendarEventColor, calendarName, shownCalendars } from '../sync/calendars';
import { readRule, repeatChoice, repeatChoices, ruleEditorMarkup, syncRuleEditor } from './ruleEditor';
import { report, saveFailed } from './changes';
import { askScope, partOfSeries } from './scope';
import { showToast } from './toasts';
import { colorName } from '../views/names';

type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

const LAST_START = 23 * 60;
const LAST_END = 23 * 60 + 59;

const reminderChoices = [-1, 0, 5, 15, 30, 60];

function timeOfDay(minutes: number): string {
  return `${pad2(Math.floor(minutes / 60) % 24)}:${pad2(minutes % 60)}`;
}

/** What a new event proposes: the next full hour when it is for today, nine o'clock otherwise. */
function newEventDefaults(date: string, startMinutes?: number): EventFields {
  let start = startMinutes;
  if (start === undefined || !Number.isFinite(start)) {
    start = date === dateKey(today()) ? Math.min(LAST_START, (new Date().getHours() + 1) * 60) : 9 * 60;
  }
  return {
    title: '',
    loc: '',
    desc: '',
    date,
    allDay: false,
    start: timeOfDay(start),
    end: timeOfDay(Math.min(start + 60, LAST_END)),
    color: eventColors[0],
    repeat: 'none',
    remind: -1,
  };
}

const options = (values: (string | number)[], current: string | number, key: (v: string) => string) =>
  values
    .map((v) => {
      const text = String(v);
      return `<option value="${text}"${text === textOf(current) ? ' selected' : ''}>${escapeHtml(label(key(text)))}</option>`;
    })
    .join('');

function textField(name: string, value: string): string {
  return (
    `<label class="tf"><input name="${name}" placeholder=" " maxlength="120" autocomplete="off" value="${escapeHtml(value)}">` +
    `<span>${label(name)}</span></label>`
  );
}

/** The calendar an event belongs to: shown only once there is a server calendar to choose. */
function calendarField(cal: string | undefined): string {
  const calendars = shownCalendars();
  if (!calendars.length && !cal) return '';
  const choices = [{ id: '', name: label('acct.local') }, ...calendars];
  // A calendar no longer shown stays selectable for the event that is in it.
  if (cal && !calendars.some((c) => c.id === cal)) choices.push({ id: cal, name: calendarName(cal) });
  const opts = choices.map((c) => `<option value="${escapeHtml(c.id)}"${c.id === (cal ?? '') ? ' selected' : ''}>${escapeHtml(c.name)}</option>`).join('');
  return `<label class="tf float sel"><select name="cal">${opts}</select><span>${label('sync.calendar')}</span></label>`;
}

function formMarkup(e: EventFields, id: string, occurrence: DateKey): string {
  const eid = escapeHtml(id);
  const colors = eventColors
    .map(
      (c) =>
        `<label><input type="radio" name="color" value="${c}" aria-label="${escapeHtml(colorName(c))}"${c === e.color ? ' checked' : ''}><i style="--c:${c}"></i></label>`,
    )
    .join('');
  const existing = id
    ? `<button type="button" class="btn text danger rp" data-action="del" data-id="${eid}"${occurrence ? ` data-date="${escapeHtml(occurrence)}"` : ''}>${label('delete')}</button>` +
      `<button type="button" class="btn text rp" data-action="dup" data-id="${eid}">${label('duplicate')}</button>`
    : '';
  return (
    `<form id="evForm" novalidate data-id="${eid}"${occurrence ? ` data-occ="${escapeHtml(occurrence)}"` : ''}>` +
    // The body scrolls in a low window; the footer with Save and Cancel stays in view.
    `<div class="ev-body">` +
    `<h2 id="evHead">${label(id ? 'editEvent' : 'newEvent')}</h2>` +
    textField('title', e.title) +
    textField('loc', e.loc) +
    `<div class="row">` +
    `<label class="tf float"><input type="date" name="date" value="${escapeHtml(e.date)}"><span>${label('date')}</span></label>` +
    `<label class="tf float"><input type="date" name="endDate" value="${escapeHtml(e.endDate || e.date)}"><span>${label('endDate')}</span></label>` +
    `<label class="switch"><input type="checkbox" name="allDay"${e.allDay ? ' checked' : ''}><i></i><b>${label('allDay')}</b></label>` +
    `</div>` +
    `<div class="row" id="times"${e.allDay ? ' hidden' : ''}>` +
    `<label class="tf float"><input type="time" name="start" value="${escapeHtml(e.start)}"><span>${label('start')}</span></label>` +
    `<label class="tf float"><input type="time" name="end" value="${escapeHtml(e.end)}"><span>${label('end')}</span></label>` +
    `</div>` +
    `<div class="row">` +
    `<label class="tf float sel"><select name="repeat">${options(repeatChoices, repeatChoice(e.repeat, e.rule), (v) => `r.${v}`)}</select><span>${label('repeat')}</span></label>` +
    `<label class="tf float sel"><select name="remind">${options(reminderChoices, e.remind, (v) => `rm.${v}`)}</select><span>${label('remind')}</span></label>` +
    `</div>` +
    ruleEditorMarkup(e.date, e.repeat, e.rule) +
    calendarField(e.cal) +
    `<div class="colors" role="radiogroup" aria-label="${escapeHtml(label('colors'))}">${colors}</div>` +
    `<label class="tf"><textarea name="desc" rows="3" maxlength="${TEXT_LIMITS.desc}" placeholder=" ">${escapeHtml(e.desc)}</textarea><span>${label('desc')}</span></label>` +
    `</div>` +
    `<div class="actions">${existing}<span class="spacer"></span>` +
    `<button type="button" class="btn text rp" data-action="closeDlg">${label('cancel')}</button>` +
    `<button type="submit" class="btn filled rp">${label('save')}</button>` +
    `</div></form>`
  );
}

/** A field's value when the form has it; a form built before a field existed reads as empty. */
const valueOf = (form: HTMLFormElement, name: string) => (form.elements.namedItem(name) as HTMLInputElement | null)?.value ?? '';

const isKey = (k: unknown): k is DateKey => typeof k === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(k) && !Number.isNaN(parseDateKey(k).getTime());
const shiftKey = (k: DateKey, days: number) => dateKey(addDays(parseDateKey(k), days));

/**
 * Opens the event dialog: an existing event by id (a series at the occurrence on `date`), or a
 * new one on `date` starting at `startMinutes`.
 */
export function openEditor(id?: string, date?: string, startMinutes?: number): void {
  const dlg = document.getElementById('evDlg') as HTMLDialogElement | null;
  if (!dlg) return;
  let fields: EventFields;
  let occurrence = '';
  if (id) {
    const found = events.find((e) => e.id === id) as EventFields | undefined;
    // A stale id (the event went away under a chip) opens nothing rather than an empty form.
    if (!found) return;
    fields = found;
    const o = partOfSeries(id) && isKey(date) ? occurrenceOf(id, date) : null;
    if (o) {
      // The occurrence's own days; saving asks whether the change is for it alone.
      occurrence = o.date;
      fields = { ...found, date: o.date, endDate: o.endDate > o.date ? o.endDate : undefined };
    }
  } else {
    fields = newEventDefaults(date || dateKey(state.anchorDate), startMinutes);
  }
  dlg.innerHTML = formMarkup(fields, id ?? '', occurrence);
  dlg.setAttribute('aria-labelledby', 'evHead');
  const form = dlg.querySelector('form')!;
  form.dataset.prev = fields.date;
  form.dataset.color = fields.color;
  syncRuleEditor(form);
  if (!dlg.open) dlg.showModal();
  if (!id) dlg.querySelector<HTMLInputElement>('[name=title]')?.focus();
}

/** Keeps the form consistent while it is edited: a moved start date takes the end date along. */
export function editorChanged(form: HTMLFormElement, name: string): void {
  const before = form.dataset.prev ?? '';
  if (name === 'color') form.dataset.picked = '1';
  // Put into a server calendar, the event takes its colour, unless a colour was picked here.
  if (name === 'cal' && !form.dataset.picked) {
    const color = calendarEventColor(valueOf(form, 'cal')) ?? form.dataset.color;
    for (const r of form.querySelectorAll<HTMLInputElement>('[name=color]')) r.checked = r.value === color;
  }
  if (name === 'date') {
    const date = valueOf(form, 'date');
    const end = form.elements.namedItem('endDate') as HTMLInputElement | null;
    if (end && isKey(date) && isKey(before) && isKey(end.value)) end.value = shiftKey(end.value, dayDiff(parseDateKey(before), parseDateKey(date)));
    if (isKey(date)) form.dataset.prev = date;
  }
  syncRuleEditor(form, name, before);
}

/** Marks a field that failed a check: shake (restarted each time), error colour, focus, message. */
export function markFieldError(field: Field, message: string): void {
  const tf = field.closest<HTMLElement>('.tf, .wdays');
  if (tf) {
    tf.classList.remove('shake');
    void tf.offsetWidth; // a style flush lets the same animation play again
    tf.classList.add('shake', 'err');
  }
  field.focus();
  showToast(message);
}

/** Validates the event form, stores it, then closes the dialog and confirms. */
export async function submitEditor(form: HTMLFormElement): Promise<void> {
  const field = <T extends Field = HTMLInputElement>(name: string) => form.elements.namedItem(name) as T;
  const id = form.dataset.id ?? '';
  const title = field('title').value.trim();
  const allDay = field('allDay').checked;
  const date = field('date').value;
  const endDate = valueOf(form, 'endDate') || date;
  // Over several days a timed event may end at any time of its last day.
  const multiDay = !!date && endDate > date;

  if (!title) return markFieldError(field('title'), label('needTitle'));
  // The time fields still hold values while hidden for an all-day event; they are read but not checked.
  const start = field('start').value || '09:00';
  const end = field('end').value;
  if (!allDay && !multiDay && end && minutesOf(end) <= minutesOf(start)) return markFieldError(field('end'), label('badTime'));
  if (!date) return markFieldError(field('date'), label('needDate'));
  if (endDate < date) return markFieldError(field('endDate'), label('badEndDate'));
  if (!allDay && multiDay && !end) return markFieldError(field('end'), label('badEnd'));
  const repeat = readRule(form);
  if ('key' in repeat) {
    const bad = form.querySelector<HTMLInputElement>(`[name=${repeat.field}]`);
    return bad ? markFieldError(bad, label(repeat.key)) : undefined;
  }

  const stored = id ? events.find((e) => e.id === id) : undefined;
  // A colour outside the palette (an imported record) shows no dot chosen and is kept unless one is picked.
  const chosen = form.querySelector<HTMLInputElement>('[name=color]:checked');
  // Members in the order records are written; the span and the details only when used, so that
  // an event without them is stored exactly as before.
  const members: EventFields = {
    title,
    loc: field('loc').value.trim(),
    desc: field<HTMLTextAreaElement>('desc').value.trim(),
    date,
    allDay,
    start: allDay ? '' : start,
    end: allDay ? '' : end,
    color: chosen?.value ?? stored?.color ?? eventColors[0],
    repeat: repeat.repeat,
    remind: Number(field<HTMLSelectElement>('remind').value),
    endDate: multiDay ? endDate : undefined,
    rule: repeat.rule,
  };

  // The chosen calendar; a form without the field leaves the event where it is.
  const calField = form.elements.namedItem('cal') as HTMLSelectElement | null;
  const cal = calField ? calField.value || undefined : stored?.cal;
  if (!stored && cal) members.cal = cal;

  // A second Save while the first is being stored would add the event twice.
  if (form.dataset.busy) return;
  const occurrence = form.dataset.occ;
  if (stored && occurrence && partOfSeries(id)) return saveOccurrence(form, occurrence, members, cal);
  form.dataset.busy = '1';
  let reachedStorage: boolean;
  try {
    // Should the record have vanished while the dialog was open, the typed event is not thrown away.
    reachedStorage = stored ? await updateEvent(id, members) : await addEvent(members);
    if (reachedStorage && stored && cal !== stored.cal) reachedStorage = (await setCalendar(id, cal))?.saved ?? false;
  } finally {
    delete form.dataset.busy;
  }
  // A refused write keeps the dialog and what was typed in it; "saved" would be untrue.
  if (!reachedStorage) return saveFailed();
  (form.closest('dialog') as HTMLDialogElement | null)?.close();
  showToast(label('saved'));
}

/** Saves the edit of one occurrence of a series after asking which occurrences it is for; Undo takes it back. */
async function saveOccurrence(form: HTMLFormElement, occurrence: DateKey, members: EventFields, cal: string | undefined): Promise<void> {
  const scope = await askScope('edit');
  if (!scope) return;
  form.dataset.busy = '1';
  let change: Change | null;
  try {
    const id = form.dataset.id ?? '';
    change = await changeOccurrence(id, occurrence, scope, members);
    // The calendar is the whole series'.
    const series = events.find((e) => e.id === id)?.series ?? id;
    if (change?.saved && cal !== events.find((e) => e.id === series)?.cal) {
      const moved = await setCalendar(series, cal);
      if (moved && !moved.saved) change = { saved: false };
    }
  } finally {
    delete form.dataset.busy;
  }
  if (change?.saved) (form.closest('dialog') as HTMLDialogElement | null)?.close();
  report(change, label('saved'));
}
