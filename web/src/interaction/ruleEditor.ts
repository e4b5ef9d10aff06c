import { settings } from '../frame/settings';
import { addDays, dateKey, parseDateKey, type DateKey } from '../model/dates';
import { escapeHtml } from '../model/html';
import { currentLanguage, label } from '../model/i18n';
import type { RepeatRule } from '../model/store';
import { describeRule, weekdayName } from '../views/ruleText';

type Form = HTMLFormElement;

const MAX_INTERVAL = 99;
const MAX_COUNT = 999;
const DEFAULT_COUNT = 10;
const WEEKDAYS = [1, 2, 3, 4, 5];

/** The repeat select's choices; "lunar" is stored as a yearly rule with the lunar flag. */
export const repeatChoices = ['none', 'daily', 'weekly', 'monthly', 'yearly', 'lunar'];

export interface RepeatFields {
  repeat: string;
  rule?: RepeatRule;
}

export interface RuleProblem {
  field: string;
  key: string;
}

const validDate = (k: string) => /^\d{4}-\d{2}-\d{2}$/.test(k) && !Number.isNaN(parseDateKey(k).getTime());

/** Where a day stands in its month: its weekday's number (1..5) and whether it is the last one. */
function position(d: Date): { n: number; last: boolean } {
  return { n: Math.ceil(d.getDate() / 7), last: addDays(d, 7).getMonth() !== d.getMonth() };
}

const weekdayLong = (day: number) => weekdayName(currentLanguage(), day, 'long');
const weekdayShort = (day: number) => weekdayName(currentLanguage(), day, 'short');

/** The monthly choices for a start date: the same day, its weekday position, and "last" when it is the last one. */
function monthByOptions(date: DateKey, chosen: string): string {
  const d = validDate(date) ? parseDateKey(date) : new Date(2024, 0, 1);
  const { n, last } = position(d);
  const fill = (key: string) => label(key).replace('{d}', weekdayLong(d.getDay())).replace('{n}', String(d.getDate()));
  const choices: [string, string][] = [['day', fill('rt.day')]];
  if (n <= 4) choices.push(['nth', fill('rt.nth' + n)]);
  if (last) choices.push(['last', fill('rt.nth-1')]);
  const pick = choices.some(([v]) => v === chosen) ? chosen : 'day';
  return choices.map(([v, t]) => `<option value="${v}"${v === pick ? ' selected' : ''}>${escapeHtml(t)}</option>`).join('');
}

/** The select value that shows a stored repeat. */
export function repeatChoice(repeat: string, rule: RepeatRule | undefined): string {
  if (repeat === 'yearly' && rule?.lunar) return 'lunar';
  return repeatChoices.includes(repeat) ? repeat : 'none';
}

/** The repeat details under the repeat select; hidden while the event does not repeat. */
export function ruleEditorMarkup(date: DateKey, repeat: string, rule: RepeatRule = {}): string {
  const choice = repeatChoice(repeat, rule);
  const first = validDate(date) ? parseDateKey(date).getDay() : 1;
  const days = new Set(rule.days?.length ? rule.days : [first]);
  let boxes = '';
  for (let i = 0; i < 7; i++) {
    const day = (settings.weekStart + i) % 7;
    boxes +=
      `<label class="wd"><input type="checkbox" name="days" value="${day}"${days.has(day) ? ' checked' : ''}>` +
      `<span>${escapeHtml(weekdayShort(day))}</span></label>`;
  }
  const monthBy = rule.nth === -1 ? 'last' : rule.nth ? 'nth' : 'day';
  const ends = rule.until ? 'until' : rule.count ? 'count' : 'never';
  const endChoices = ['never', 'until', 'count']
    .map((v) => `<option value="${v}"${v === ends ? ' selected' : ''}>${escapeHtml(label('e.' + v))}</option>`)
    .join('');
  return (
    `<div id="rule" class="rule"${choice === 'none' ? ' hidden' : ''}>` +
    `<div class="row">` +
    `<label class="tf float every"><input type="number" name="interval" min="1" max="${MAX_INTERVAL}" step="1" value="${rule.interval ?? 1}">` +
    `<span>${label('every')}</span></label><span class="unit" id="ruleUnit"></span>` +
    `<label class="tf float sel" id="monthBy"><select name="monthBy">${monthByOptions(date, monthBy)}</select><span>${label('monthBy')}</span></label>` +
    `</div>` +
    `<div class="wdays" id="wdays" role="group" aria-label="${escapeHtml(label('onDays'))}">${boxes}` +
    `<button type="button" class="btn text" data-action="weekdays">${escapeHtml(label('weekdays'))}</button></div>` +
    `<div class="row">` +
    `<label class="tf float sel"><select name="ends">${endChoices}</select><span>${label('ends')}</span></label>` +
    `<label class="tf float" id="untilF"><input type="date" name="until" value="${escapeHtml(rule.until ?? '')}"><span>${label('e.until')}</span></label>` +
    `<label class="tf float" id="countF"><input type="number" name="count" min="1" max="${MAX_COUNT}" step="1" value="${rule.count ?? DEFAULT_COUNT}">` +
    `<span>${label('times')}</span></label>` +
    `</div>` +
    `<div class="rule-text" id="ruleText" aria-live="polite"></div>` +
    `</div>`
  );
}

const field = <T extends HTMLInputElement | HTMLSelectElement = HTMLInputElement>(form: Form, name: string) =>
  form.elements.namedItem(name) as T | null;

function checkedDays(form: Form): number[] {
  return [...form.querySelectorAll<HTMLInputElement>('input[name=days]:checked')].map((b) => Number(b.value)).sort((a, b) => a - b);
}

const wholeIn = (text: string, lo: number, hi: number) => /^\d+$/.test(text.trim()) && Number(text) >= lo && Number(text) <= hi;

/** The repeat as the form holds it, or the first field that is wrong. */
export function readRule(form: Form): RepeatFields | RuleProblem {
  const choice = field<HTMLSelectElement>(form, 'repeat')?.value ?? 'none';
  if (!repeatChoices.includes(choice) || choice === 'none') return { repeat: 'none' };
  const date = field(form, 'date')?.value ?? '';
  const repeat = choice === 'lunar' ? 'yearly' : choice;
  const rule: RepeatRule = {};
  const interval = field(form, 'interval')?.value ?? '1';
  if (!wholeIn(interval, 1, MAX_INTERVAL)) return { field: 'interval', key: 'badInterval' };
  if (Number(interval) > 1) rule.interval = Number(interval);
  if (repeat === 'weekly') {
    const days = checkedDays(form);
    const own = validDate(date) ? parseDateKey(date).getDay() : -1;
    if (!days.includes(own)) return { field: 'days', key: 'needDay' };
    if (days.length > 1) rule.days = days;
  }
  if (repeat === 'monthly' && validDate(date)) {
    const by = field<HTMLSelectElement>(form, 'monthBy')?.value;
    if (by === 'nth') rule.nth = position(parseDateKey(date)).n;
    else if (by === 'last') rule.nth = -1;
  }
  if (choice === 'lunar') rule.lunar = true;
  const ends = field<HTMLSelectElement>(form, 'ends')?.value;
  if (ends === 'until') {
    const until = field(form, 'until')?.value ?? '';
    if (!validDate(until) || (validDate(date) && until < date)) return { field: 'until', key: 'badUntil' };
    rule.until = until;
  } else if (ends === 'count') {
    const count = field(form, 'count')?.value ?? '';
    if (!wholeIn(count, 1, MAX_COUNT)) return { field: 'count', key: 'badCount' };
    rule.count = Number(count);
  }
  return Object.keys(rule).length ? { repeat, rule } : { repeat };
}

/**
 * Brings the repeat details in line with the form after any change: which parts show, the unit,
 * the monthly choices for the start date, and the rule in words.
 */
export function syncRuleEditor(form: Form, changed?: string, before?: DateKey): void {
  const box = form.querySelector<HTMLElement>('#rule');
  if (!box) return;
  const choice = field<HTMLSelectElement>(form, 'repeat')?.value ?? 'none';
  const date = field(form, 'date')?.value ?? '';
  box.hidden = choice === 'none';
  const unitOf = choice === 'lunar' ? 'yearly' : choice;
  const unit = form.querySelector('#ruleUnit');
  if (unit) unit.textContent = label('u.' + unitOf);
  form.querySelector<HTMLElement>('#wdays')!.hidden = choice !== 'weekly';
  const monthBy = form.querySelector<HTMLElement>('#monthBy')!;
  monthBy.hidden = choice !== 'monthly';
  if (changed === 'date' && validDate(date)) {
    const select = field<HTMLSelectElement>(form, 'monthBy')!;
    select.innerHTML = monthByOptions(date, select.value);
    // A weekly rule always holds its start day; a rule on the old start day alone moves with it.
    const box = (k: DateKey) => form.querySelector<HTMLInputElement>(`input[name=days][value="${parseDateKey(k).getDay()}"]`);
    const ticked = checkedDays(form);
    const old = before && validDate(before) ? box(before) : null;
    if (old && ticked.length === 1 && Number(old.value) === ticked[0]) old.checked = false;
    const own = box(date);
    if (own) own.checked = true;
  }
  const ends = field<HTMLSelectElement>(form, 'ends')?.value;
  form.querySelector<HTMLElement>('#untilF')!.hidden = ends !== 'until';
  form.querySelector<HTMLElement>('#countF')!.hidden = ends !== 'count';
  const until = field(form, 'until');
  if (ends === 'until' && until && !until.value && validDate(date)) {
    const d = parseDateKey(date);
    until.value = dateKey(new Date(d.getFullYear(), d.getMonth() + 1, d.getDate()));
  }
  const text = form.querySelector('#ruleText');
  if (text) {
    const read = readRule(form);
    text.textContent = 'key' in read || !validDate(date) ? '' : describeRule({ date, ...read }, currentLanguage());
  }
}

/** The "every weekday" shortcut: Monday to Friday, and nothing else. */
export function chooseWeekdays(form: Form): void {
  for (const box of form.querySelectorAll<HTMLInputElement>('input[name=days]')) box.checked = WEEKDAYS.includes(Number(box.value));
  syncRuleEditor(form);
}
