import { state } from '../frame/state';
import { dateKey, minutesOf, pad2, today } from '../model/dates';
import { escapeHtml, textOf } from '../model/html';
import { label } from '../model/i18n';
import { addEvent, eventColors, events, updateEvent, type EventFields } from '../model/store';
import { saveFailed } from './changes';
import { showToast } from './toasts';
import { colorName } from '../views/names';

type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

const LAST_START = 23 * 60;
const LAST_END = 23 * 60 + 59;

const repeatRules = ['none', 'daily', 'weekly', 'monthly', 'yearly'];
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

function formMarkup(e: EventFields, id: string): string {
  const eid = escapeHtml(id);
  const colors = eventColors
    .map(
      (c) =>
        `<label><input type="radio" name="color" value="${c}" aria-label="${escapeHtml(colorName(c))}"${c === e.color ? ' checked' : ''}><i style="--c:${c}"></i></label>`,
    )
    .join('');
  const existing = id
    ? `<button type="button" class="btn text danger rp" data-action="del" data-id="${eid}">${label('delete')}</button>` +
      `<button type="button" class="btn text rp" data-action="dup" data-id="${eid}">${label('duplicate')}</button>`
    : '';
  return (
    `<form id="evForm" novalidate data-id="${eid}">` +
    `<h2 id="evHead">${label(id ? 'editEvent' : 'newEvent')}</h2>` +
    textField('title', e.title) +
    textField('loc', e.loc) +
    `<div class="row">` +
    `<label class="tf float"><input type="date" name="date" value="${escapeHtml(e.date)}"><span>${label('date')}</span></label>` +
    `<label class="switch"><input type="checkbox" name="allDay"${e.allDay ? ' checked' : ''}><i></i><b>${label('allDay')}</b></label>` +
    `</div>` +
    `<div class="row" id="times"${e.allDay ? ' hidden' : ''}>` +
    `<label class="tf float"><input type="time" name="start" value="${escapeHtml(e.start)}"><span>${label('start')}</span></label>` +
    `<label class="tf float"><input type="time" name="end" value="${escapeHtml(e.end)}"><span>${label('end')}</span></label>` +
    `</div>` +
    `<div class="row">` +
    `<label class="tf float sel"><select name="repeat">${options(repeatRules, e.repeat, (v) => `r.${v}`)}</select><span>${label('repeat')}</span></label>` +
    `<label class="tf float sel"><select name="remind">${options(reminderChoices, e.remind, (v) => `rm.${v}`)}</select><span>${label('remind')}</span></label>` +
    `</div>` +
    `<div class="colors" role="radiogroup" aria-label="${escapeHtml(label('colors'))}">${colors}</div>` +
    `<label class="tf"><textarea name="desc" rows="3" placeholder=" ">${escapeHtml(e.desc)}</textarea><span>${label('desc')}</span></label>` +
    `<div class="actions">${existing}<span class="spacer"></span>` +
    `<button type="button" class="btn text rp" data-action="closeDlg">${label('cancel')}</button>` +
    `<button type="submit" class="btn filled rp">${label('save')}</button>` +
    `</div></form>`
  );
}

/** Opens the event dialog: an existing event by id, or a new one on `date` starting at `startMinutes`. */
export function openEditor(id?: string, date?: string, startMinutes?: number): void {
  const dlg = document.getElementById('evDlg') as HTMLDialogElement | null;
  if (!dlg) return;
  let fields: EventFields;
  if (id) {
    const found = events.find((e) => e.id === id);
    // A stale id (the event went away under a chip) opens nothing rather than an empty form.
    if (!found) return;
    fields = found;
  } else {
    fields = newEventDefaults(date || dateKey(state.anchorDate), startMinutes);
  }
  dlg.innerHTML = formMarkup(fields, id ?? '');
  dlg.setAttribute('aria-labelledby', 'evHead');
  if (!dlg.open) dlg.showModal();
  if (!id) dlg.querySelector<HTMLInputElement>('[name=title]')?.focus();
}

/** Marks a field that failed a check: shake (restarted each time), error colour, focus, message. */
export function markFieldError(field: Field, message: string): void {
  const tf = field.closest<HTMLElement>('.tf');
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

  if (!title) return markFieldError(field('title'), label('needTitle'));
  // The time fields still hold values while hidden for an all-day event; they are read but not checked.
  const start = field('start').value || '09:00';
  const end = field('end').value;
  if (!allDay && end && minutesOf(end) <= minutesOf(start)) return markFieldError(field('end'), label('badTime'));
  const date = field('date').value;
  if (!date) return markFieldError(field('date'), label('needDate'));

  const stored = id ? events.find((e) => e.id === id) : undefined;
  // A colour outside the palette (an imported record) shows no dot chosen and is kept unless one is picked.
  const chosen = form.querySelector<HTMLInputElement>('[name=color]:checked');
  // Members in the order records are written.
  const members: EventFields = {
    title,
    loc: field('loc').value.trim(),
    desc: field<HTMLTextAreaElement>('desc').value.trim(),
    date,
    allDay,
    start: allDay ? '' : start,
    end: allDay ? '' : end,
    color: chosen?.value ?? stored?.color ?? eventColors[0],
    repeat: field<HTMLSelectElement>('repeat').value,
    remind: Number(field<HTMLSelectElement>('remind').value),
  };

  // A second Save while the first is being stored would add the event twice.
  if (form.dataset.busy) return;
  form.dataset.busy = '1';
  let reachedStorage: boolean;
  try {
    // Should the record have vanished while the dialog was open, the typed event is not thrown away.
    reachedStorage = stored ? await updateEvent(id, members) : await addEvent(members);
  } finally {
    delete form.dataset.busy;
  }
  // A refused write keeps the dialog and what was typed in it; "saved" would be untrue.
  if (!reachedStorage) return saveFailed();
  (form.closest('dialog') as HTMLDialogElement | null)?.close();
  showToast(label('saved'));
}
