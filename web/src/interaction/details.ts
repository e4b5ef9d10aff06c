import { icons } from '../frame/icons';
import { addDays, capitalize, dateKey, dayDiff, formatDate, formatTime, parseDateKey, type DateKey } from '../model/dates';
import { yearName } from '../model/holidays';
import { escapeHtml } from '../model/html';
import { currentLanguage, label } from '../model/i18n';
import { lunarLabel, toLunar } from '../model/lunar';
import { events, type CalendarEvent } from '../model/store';
import { describeRule, type RuleDetails } from '../views/ruleText';

type Shown = CalendarEvent & { endDate?: DateKey; rule?: RuleDetails };

/** Room kept between the popover and the window's edges, and between it and its event. */
const MARGIN = 8;

const isKey = (k: unknown): k is DateKey => typeof k === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(k) && !Number.isNaN(parseDateKey(k).getTime());

const dayText = (d: Date) => capitalize(formatDate({ weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }, d));

/** The date and time range of one occurrence, starting on `day`. */
function when(e: Shown, day: Date): string {
  const span = isKey(e.endDate) && isKey(e.date) ? Math.max(0, dayDiff(parseDateKey(e.date), parseDateKey(e.endDate))) : 0;
  const last = addDays(day, span);
  if (e.allDay) return span ? `${dayText(day)} – ${dayText(last)}` : dayText(day);
  if (span) return `${dayText(day)}, ${formatTime(e.start)} – ${dayText(last)}, ${formatTime(e.end)}`;
  return `${dayText(day)} · ${formatTime(e.start)}${e.end ? '–' + formatTime(e.end) : ''}`;
}

/** A lunar anniversary from day 30 that falls on day 29 in a year whose month is short. */
function lunarMoved(e: Shown, day: Date): boolean {
  return !!e.rule?.lunar && isKey(e.date) && toLunar(parseDateKey(e.date)).d === 30 && toLunar(day).d === 29;
}

function markup(e: Shown, key: DateKey): string {
  const day = parseDateKey(key);
  const id = escapeHtml(e.id);
  const repeats = e.repeat !== 'none' && !!e.repeat;
  const lunar = toLunar(day);
  let html =
    `<div class="pop-h"><i style="--c:${escapeHtml(e.color)}"></i><h3 id="popTitle">${escapeHtml(e.title)}</h3>` +
    `<button type="button" class="icon-btn sm" data-action="closePop" title="${escapeHtml(label('close'))}">${icons.close}</button></div>` +
    `<p class="pop-when">${escapeHtml(when(e, day))}</p>`;
  if (repeats) html += `<p class="pop-rule">${escapeHtml(describeRule(e, currentLanguage()))}</p>`;
  html +=
    `<p class="pop-lunar">${escapeHtml(`${label('lunar')} ${lunarLabel(day)} ${yearName(lunar.y)}`)}` +
    (lunarMoved(e, day) ? ` <em>(${escapeHtml(label('lunarMoved'))})</em>` : '') +
    `</p>`;
  if (e.loc) html += `<p class="pop-loc">${escapeHtml(e.loc)}</p>`;
  // Text only: nothing in a description becomes a link or markup.
  if (e.desc) html += `<p class="pop-desc">${escapeHtml(e.desc)}</p>`;
  html +=
    `<div class="actions">` +
    `<button type="button" class="btn text danger rp" data-action="del" data-id="${id}" data-date="${key}">${label('delete')}</button>` +
    `<button type="button" class="btn text rp" data-action="dup" data-id="${id}">${label('duplicate')}</button>` +
    `<span class="spacer"></span>` +
    `<button type="button" class="btn filled rp" data-action="open" data-id="${id}" data-date="${key}">${label('edit')}</button>` +
    `</div>`;
  return html;
}

function popover(): HTMLElement | null {
  return document.getElementById('evPop');
}

/** Beside the event when there is room (right, else left), else below or above it; always inside the window. */
function place(pop: HTMLElement, anchor: DOMRect): void {
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  let left: number;
  let top: number;
  if (anchor.right + MARGIN + w <= vw - MARGIN) {
    left = anchor.right + MARGIN;
    top = anchor.top;
  } else if (anchor.left - MARGIN - w >= MARGIN) {
    left = anchor.left - MARGIN - w;
    top = anchor.top;
  } else {
    left = anchor.left;
    top = anchor.bottom + MARGIN + h <= vh - MARGIN ? anchor.bottom + MARGIN : anchor.top - MARGIN - h;
  }
  left = Math.max(MARGIN, Math.min(left, vw - MARGIN - w));
  top = Math.max(MARGIN, Math.min(top, vh - MARGIN - h));
  pop.style.left = `${Math.round(left)}px`;
  pop.style.top = `${Math.round(top)}px`;
}

/** The element that opened the popover, to take the focus back when it closes. */
let opener: HTMLElement | null = null;

/** Shows the details of the event on `el` (a chip, block or row with data-id and data-date). */
export function showDetails(el: HTMLElement): void {
  const pop = popover();
  const e = events.find((x) => x.id === el.dataset.id) as Shown | undefined;
  if (!pop || !e) return;
  const key = isKey(el.dataset.date) ? el.dataset.date : isKey(e.date) ? e.date : dateKey(new Date());
  pop.innerHTML = markup(e, key);
  pop.setAttribute('role', 'dialog');
  pop.setAttribute('aria-labelledby', 'popTitle');
  const anchor = el.getBoundingClientRect();
  if (pop.matches(':popover-open')) pop.hidePopover();
  opener = el;
  pop.showPopover();
  place(pop, anchor);
  pop.querySelector<HTMLElement>('[data-action=open]')?.focus();
}

export function hideDetails(): void {
  const pop = popover();
  if (pop?.matches(':popover-open')) pop.hidePopover();
}

/** Registered once: focus goes back to the event when the popover closes, if it is still there. */
export function registerDetails(): void {
  // toggle does not bubble; the capture phase still passes the document.
  document.addEventListener(
    'toggle',
    (ev) => {
      if ((ev.target as Element | null)?.id !== 'evPop' || (ev as ToggleEvent).newState !== 'closed') return;
      const back = opener;
      opener = null;
      if (back?.isConnected && !document.querySelector('dialog[open]')) back.focus({ preventScroll: true });
    },
    true,
  );
}
