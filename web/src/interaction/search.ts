import { drawnText, escapeHtml, textOf as text } from '../model/html';
import { addDays, dateKey, dayDiff, formatDate, formatTime, parseDateKey } from '../model/dates';
import { label } from '../model/i18n';
import { events, expand, listIsWhole, wholeList, type CalendarEvent } from '../model/store';

/** How many results the list shows; nothing says when more exist. */
export const maxResults = 8;

/**
 * The `limit` earliest records (by stored date) whose title, description and location,
 * joined by single spaces and lower-cased, contain `needle` (already trimmed and lower-cased).
 * Records on the same date keep their list order.
 *
 * A bounded insertion keeps the work linear in the list: once `limit` matches are held, a record
 * dated on or after the last one held cannot get in, so its text is never even looked at.
 */
export function findMatches(needle: string, list: readonly CalendarEvent[], limit = maxResults): CalendarEvent[] {
  const best: CalendarEvent[] = [];
  if (limit <= 0) return best;
  // Without a space the needle cannot reach across the joining spaces, and lower-casing never
  // looks across a space either, so each field can be tried alone without building the joined text.
  const spans = needle.includes(' ');
  const inField = (v: unknown) => text(v).toLowerCase().includes(needle);
  for (let i = 0; i < list.length; i++) {
    const e = list[i];
    const date = e.date;
    // Ties lose: a later record on the same date comes after the ones already held.
    if (best.length === limit && !(date < best[limit - 1].date)) continue;
    const hit = spans
      ? `${text(e.title)} ${text(e.desc)} ${text(e.loc)}`.toLowerCase().includes(needle)
      : inField(e.title) || inField(e.desc) || inField(e.loc);
    if (!hit) continue;
    let at = best.length;
    while (at > 0 && date < best[at - 1].date) at--;
    best.splice(at, 0, e);
    if (best.length > limit) best.pop();
  }
  return best;
}

/** The first day the event really occurs: a series whose first day was left out starts later. */
function firstOccurrence(e: CalendarEvent): string {
  if (!e.exdates) return e.date;
  const first = parseDateKey(e.date);
  return expand(e, first, addDays(first, 400))[0]?.date ?? e.date;
}

function resultMarkup(e: CalendarEvent): string {
  const date = firstOccurrence(e);
  const day = (k: string) => formatDate({ day: 'numeric', month: 'short', year: 'numeric' }, parseDateKey(k));
  // An event over several days shows its span.
  const span = typeof e.endDate === 'string' && e.endDate > e.date ? dayDiff(parseDateKey(e.date), parseDateKey(e.endDate)) : 0;
  const when = day(date) + (span > 0 ? ' – ' + day(dateKey(addDays(parseDateKey(date), span))) : '');
  const time = e.allDay ? '' : ` · ${escapeHtml(formatTime(e.start))}`;
  return (
    `<button class="res" data-action="edit" data-id="${escapeHtml(e.id)}" data-date="${escapeHtml(date)}" style="--c:${escapeHtml(e.color)}">` +
    `<i></i><span><b>${escapeHtml(drawnText(e.title))}</b><small>${escapeHtml(when)}${time}</small></span></button>`
  );
}

/** Fills and shows the result list for the text of the search field, or hides it for blank text. */
export function runSearch(query: string): void {
  const box = document.getElementById('results');
  if (!box) return;
  const needle = query.trim().toLowerCase();
  if (!needle) {
    box.hidden = true;
    return;
  }
  const found = findMatches(needle, events);
  box.innerHTML = found.length ? found.map(resultMarkup).join('') : `<p class="muted">${escapeHtml(label('noResults'))}</p>`;
  box.hidden = false;
  // Typed just after the start, while only the days shown are read: searched again with every record.
  if (!listIsWhole()) void wholeList().then((whole) => whole && runSearch(query));
}
