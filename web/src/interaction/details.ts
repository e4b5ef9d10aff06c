import { icons } from '../frame/icons';
import { capitalize, formatDate, formatTime, parseDateKey } from '../model/dates';
import { yearName } from '../model/holidays';
import { drawnText, escapeHtml } from '../model/html';
import { currentLanguage, label } from '../model/i18n';
import { lunarLabel, toLunar } from '../model/lunar';
import { occurrenceOf, type Occurrence } from '../model/store';
import { describeRule } from '../views/ruleText';
import { returnFocus } from './focus';

/** The popover shows a long description, though not one that would stall layout. */
const DRAWN_DESC = 10_000;

/** Room kept between the popover and the window's edges, and between it and its event. */
const MARGIN = 8;

const dayText = (d: Date) => capitalize(formatDate({ weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }, d));

/** The date and time range of one occurrence. */
function when(o: Occurrence): string {
  const e = o.event;
  const first = dayText(parseDateKey(o.date));
  const last = o.endDate > o.date ? dayText(parseDateKey(o.endDate)) : '';
  if (e.allDay) return last ? `${first} – ${last}` : first;
  if (last) return `${first}, ${formatTime(e.start)} – ${last}, ${formatTime(e.end)}`;
  return `${first} · ${formatTime(e.start)}${e.end ? '–' + formatTime(e.end) : ''}`;
}

function markup(o: Occurrence): string {
  const e = o.event;
  const day = parseDateKey(o.date);
  const key = escapeHtml(o.date);
  const id = escapeHtml(e.id);
  const lunar = toLunar(day);
  let html =
    `<div class="pop-h"><i style="--c:${escapeHtml(e.color)}"></i><h3 id="popTitle">${escapeHtml(drawnText(e.title))}</h3>` +
    `<button type="button" class="icon-btn sm" data-action="closePop" title="${escapeHtml(label('close'))}">${icons.close}</button></div>` +
    `<p class="pop-when">${escapeHtml(when(o))}</p>`;
  if (e.repeat !== 'none' && e.repeat) html += `<p class="pop-rule">${escapeHtml(describeRule(e, currentLanguage()))}</p>`;
  html +=
    `<p class="pop-lunar">${escapeHtml(`${label('lunar')} ${lunarLabel(day)} ${yearName(lunar.y)}`)}` +
    (o.moved ? ` <em>(${escapeHtml(label('lunarMoved'))})</em>` : '') +
    `</p>`;
  if (e.loc) html += `<p class="pop-loc">${escapeHtml(drawnText(e.loc))}</p>`;
  // Text only: nothing in a description becomes a link or markup.
  if (e.desc) html += `<p class="pop-desc">${escapeHtml(drawnText(e.desc, DRAWN_DESC))}</p>`;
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
  // The occurrence the element stands for: a piece of a longer one names the day it stands on.
  const o = occurrenceOf(el.dataset.id ?? '', el.dataset.day ?? el.dataset.date ?? '');
  if (!pop || !o) return;
  pop.innerHTML = markup(o);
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

/** Registered once: focus goes back to the event when the popover closes, or to its day if it is gone. */
export function registerDetails(): void {
  // toggle does not bubble; the capture phase still passes the document.
  document.addEventListener(
    'toggle',
    (ev) => {
      if ((ev.target as Element | null)?.id !== 'evPop' || (ev as ToggleEvent).newState !== 'closed') return;
      const back = opener;
      opener = null;
      // Closed by an action that left the popover: the focus stays where that action put it.
      const active = document.activeElement;
      if (!back || document.querySelector('dialog[open]') || (active && active !== document.body && !(ev.target as Element).contains(active))) return;
      returnFocus(back);
    },
    true,
  );
}
