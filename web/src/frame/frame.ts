import { icons } from './icons';
import { settings, saveSettings, type ViewName } from './settings';
import { state, hourHeight } from './state';
import { addDays, capitalize, dateKey, formatDate, parseDateKey, startOfWeek, today, type DateKey } from '../model/dates';
import { label } from '../model/i18n';
import { toLunar, lunarLabel } from '../model/lunar';
import { yearName } from '../model/holidays';
import { gridStart, renderMonth } from '../views/month';
import { renderWeek, renderDay } from '../views/timegrid';
import { DAY_ROWS, DAYS as AGENDA_DAYS, MORE_ROWS, renderAgenda } from '../views/agenda';
import { autoSidePanel, fitBlocks, fitMonth, fitTitle, observeCard, sized, type TitleForm } from './fit';
import { renderMiniMonth, renderUpcoming, UPCOMING_DAYS } from '../views/side';
import { keepFocus } from '../interaction/focus';
import { statusMarkup, syncStatus } from '../sync/status';
import { holdsDays } from '../model/store';

export const viewRenderers: Record<ViewName, () => string> = {
  month: renderMonth,
  week: renderWeek,
  day: renderDay,
  agenda: renderAgenda,
};

const AUTHOR = 'Thảo Nguyễn';
const ASSISTANT = 'Claude';

const $ = (id: string) => document.getElementById(id) as HTMLElement;

export function buildFrame(): void {
  drawnView = '';
  autoSidePanel();
  const views = (['month', 'week', 'day', 'agenda'] as const)
    .map((v) => `<button class="rp" data-action="view" data-v="${v}" data-label="${label(v)}" aria-pressed="false">${label(v)}</button>`)
    .join('');
  $('app').innerHTML =
    `<a class="skip" href="#view" data-action="skip">${label('skip')}</a>` +
    `<header class="appbar">` +
    `<button class="icon-btn rp" data-action="menu" title="${label('menu')}">${icons.menu}</button>` +
    `<div class="brand">${icons.logo}<span>${label('app.name')}</span></div>` +
    `<button class="btn tonal rp" data-action="today">${label('today')}</button>` +
    `<div class="navs">` +
    `<button class="icon-btn rp" data-action="prev" title="${label('prev')}">${icons.chevL}</button>` +
    `<button class="icon-btn rp" data-action="next" title="${label('next')}">${icons.chevR}</button>` +
    `</div>` +
    `<h1 id="title"></h1>` +
    `<div class="spacer"></div>` +
    `<div class="search"><span class="s-ico">${icons.search}</span>` +
    `<input id="q" placeholder="${label('search')}" autocomplete="off" spellcheck="false">` +
    `<div id="results" hidden></div></div>` +
    `<div class="seg" id="views" role="group" aria-label="${label('views')}">${views}</div>` +
    `<button class="icon-btn cog rp" data-action="settings" title="${label('settings')}">${icons.cog}</button>` +
    `</header>` +
    `<div class="body${state.sidebarOpen ? '' : ' collapsed'}" id="body">` +
    `<aside class="side"><div class="side-in">` +
    `<button class="fab rp" data-action="new">${icons.plus}<span>${label('create')}</span></button>` +
    `<div id="mini"></div><div id="upcoming"></div>` +
    `<button type="button" id="syncStatus" class="sync-status rp" data-action="syncNow" title="${label('sync.now')}" data-state="${syncStatus.state}" data-rounds="${syncStatus.rounds}"${syncStatus.state === 'none' ? ' hidden' : ''}>${statusMarkup()}</button>` +
    `<div class="credit"><small>${label('s.author')}</small> <span class="pill">${AUTHOR}</span> <span class="pill ai">${ASSISTANT}</span></div>` +
    `</div></aside>` +
    `<main class="main"><div id="view" class="view"></div></main>` +
    `</div>`;
  observeCard(document.querySelector('.main'));
}

export const credits = { author: AUTHOR, assistant: ASSISTANT };

export function periodTitle(): string {
  const [first] = titleForms();
  return first.join(' · ');
}

const cap = (options: Intl.DateTimeFormatOptions, d: Date) => capitalize(formatDate(options, d));

/**
 * The period title in the forms the bar may show, longest first; each carries the same
 * information (the shorter ones abbreviate names or put the lunar date on a second line).
 * The first form, its lines joined by " · ", is the title itself.
 */
export function titleForms(): TitleForm[] {
  const a = state.anchorDate;
  switch (settings.view) {
    case 'day': {
      const long = cap({ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }, a);
      const short = cap({ weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' }, a);
      const numeric = cap({ weekday: 'short', day: 'numeric', month: 'numeric', year: 'numeric' }, a);
      if (!settings.lunar) return [[long], [short], [numeric]];
      const lunar = `${label('lunar')} ${lunarLabel(a)} ${yearName(toLunar(a).y)}`;
      return [[long, lunar], [short, lunar], [numeric, lunar]];
    }
    case 'week': {
      const s = startOfWeek(a);
      const e = addDays(s, 6);
      const numeric = `${formatDate({ day: 'numeric', month: 'numeric' }, s)} – ${formatDate({ day: 'numeric', month: 'numeric', year: 'numeric' }, e)}`;
      if (s.getMonth() === e.getMonth()) {
        const range = `${s.getDate()} – ${e.getDate()}, `;
        return [[range + cap({ month: 'long', year: 'numeric' }, e)], [range + cap({ month: 'short', year: 'numeric' }, e)], [numeric]];
      }
      return [[`${formatDate({ day: 'numeric', month: 'short' }, s)} – ${formatDate({ day: 'numeric', month: 'short', year: 'numeric' }, e)}`], [numeric]];
    }
    default:
      return [[cap({ month: 'long', year: 'numeric' }, a)], [cap({ month: 'short', year: 'numeric' }, a)], [formatDate({ month: 'numeric', year: 'numeric' }, a)]];
  }
}

/** What only the laid-out page can decide: the title's form, chips per month cell, block lines. */
export function fitLayout(): void {
  if (!sized()) return;
  const title = document.getElementById('title');
  if (title) fitTitle(title, titleForms());
  const view = document.getElementById('view');
  if (view) {
    fitMonth(view);
    fitBlocks(view);
  }
}

/**
 * The days the window draws as it stands, with a day to spare each side: the view, the mini
 * month and the upcoming list. The start reads the records of these days first.
 */
export function shownDays(): { from: DateKey; to: DateKey } {
  const anchor = state.anchorDate;
  const now = today();
  const week = startOfWeek(anchor);
  const grid = gridStart(anchor); // the month view's and the mini month's
  const starts = [grid, week, anchor, now];
  const ends = [addDays(grid, 41), addDays(week, 6), addDays(now, UPCOMING_DAYS - 1)];
  if (settings.view === 'agenda') ends.push(addDays(anchor, AGENDA_DAYS - 1));
  const time = (d: Date) => d.getTime();
  return {
    from: dateKey(addDays(new Date(Math.min(...starts.map(time))), -1)),
    to: dateKey(addDays(new Date(Math.max(...ends.map(time))), 1)),
  };
}

/** The view's markup as last drawn. */
let drawnView = '';

/**
 * The minute the window was last drawn in: what it shows of the clock (today, the time line,
 * the upcoming list) dates from then.
 */
let drawnMinute = NaN;
const minuteNow = () => Math.floor(Date.now() / 60000);

/**
 * Draws the window from the state. `keepSame`: a view whose markup comes out the same is left
 * as it is, without its entry animation (the rest of the list arriving after the first drawing).
 */
export function render({ keepSame = false } = {}): void {
  drawnMinute = minuteNow();
  // A focused day or button inside the rebuilt parts gets its successor focused again.
  const refocus = keepFocus();
  const title = $('title');
  title.textContent = periodTitle();
  // The bar may show a shorter form (fitLayout); the tooltip always shows all of it.
  title.title = title.textContent;
  for (const b of $('views').querySelectorAll<HTMLElement>('button')) {
    b.classList.toggle('on', b.dataset.v === settings.view);
    b.setAttribute('aria-pressed', String(b.dataset.v === settings.view));
    // One Tab stop, on the view shown; the arrows reach the others.
    if (!b.contains(document.activeElement)) b.tabIndex = b.dataset.v === settings.view ? 0 : -1;
  }

  const view = $('view');
  // Days away from those read first, while the rest of the list is still coming: drawn with what
  // is there, marked busy, and drawn again when the rest has come (it is asked for at once).
  const days = shownDays();
  if (holdsDays(days.from, days.to)) view.removeAttribute('aria-busy');
  else view.setAttribute('aria-busy', 'true');
  const markup = drawn('view', viewRenderers[settings.view] ?? renderMonth);
  const same = keepSame && markup === drawnView;
  if (!same) {
    view.innerHTML = drawnView = markup;
    const entries = ['in-r', 'in-l', 'in-f'];
    if (entries.some((c) => view.classList.contains(c))) {
      view.classList.remove(...entries);
      void view.offsetWidth; // restart the entry animation even when the same class comes back
    }
    view.classList.add(state.slideDirection > 0 ? 'in-r' : state.slideDirection < 0 ? 'in-l' : 'in-f');
  }
  state.slideDirection = 0;

  const grid = same ? null : view.querySelector<HTMLElement>('.tg-scroll');
  if (grid) {
    grid.scrollTop =
      state.gridScrollTop !== undefined ? state.gridScrollTop : Math.max(0, (new Date().getHours() - 1.5) * hourHeight);
  }

  $('mini').innerHTML = drawn('mini', renderMiniMonth);
  $('upcoming').innerHTML = drawn('upcoming', renderUpcoming);
  fitLayout();
  drawing(null);
  refocus();
}

/**
 * Back in sight: the clock may have moved on while the window was hidden. Drawn within the same
 * minute (the window's first showing, just after the first drawing), nothing it shows has changed.
 */
export function redrawIfStale(): void {
  if (minuteNow() !== drawnMinute) render({ keepSame: true });
}

// A view that threw leaves a message in its place; the rest of the window still works.
function drawn(part: string, renderer: () => string): string {
  drawing(part === 'view' ? settings.view : part);
  try {
    return renderer();
  } catch (err) {
    console.error(`render ${part}`, err);
    return `<p class="muted draw-failed">${label('drawFailed')}</p>`;
  }
}

/**
 * Marks in storage what is being drawn until the render ends. A mark still there at the next
 * start means that drawing never ended (the app froze and was closed): that start does not open
 * the same view again.
 */
export const DRAWING_KEY = 'cal.drawing';
function drawing(what: string | null): void {
  try {
    if (what === null) localStorage.removeItem(DRAWING_KEY);
    else localStorage.setItem(DRAWING_KEY, what);
  } catch {
    /* only a safeguard */
  }
}

export function navigate(delta: -1 | 1): void {
  state.slideDirection = delta;
  const a = state.anchorDate;
  switch (settings.view) {
    case 'month':
      state.anchorDate = new Date(a.getFullYear(), a.getMonth() + delta, 1);
      break;
    case 'week':
      state.anchorDate = addDays(a, 7 * delta);
      break;
    case 'day':
      state.anchorDate = addDays(a, delta);
      break;
    default:
      state.anchorDate = addDays(a, 30 * delta);
  }
  render();
}

export function goToday(): void {
  const t = today();
  state.slideDirection = state.anchorDate < t ? 1 : -1;
  state.anchorDate = t;
  render();
}

export function setView(name: ViewName): void {
  if (name === settings.view) return;
  settings.view = name;
  saveSettings();
  render();
}

/** The goto action: always stores and renders, even when that day view is already shown. */
export function gotoDay(key: string): void {
  state.anchorDate = parseDateKey(key);
  settings.view = 'day';
  saveSettings();
  render();
}

/** The agenda from that day on (a day too full for the day view). */
export function agendaAt(key: string): void {
  state.anchorDate = parseDateKey(key);
  settings.view = 'agenda';
  saveSettings();
  render();
}

/** Draws more rows of one agenda day. */
export function moreRows(key: string): void {
  state.agendaRows.set(key, (state.agendaRows.get(key) ?? DAY_ROWS) + MORE_ROWS);
  render();
}

export function toggleSidebar(): void {
  state.sidebarAuto = false;
  state.sidebarOpen = !state.sidebarOpen;
  $('body').classList.toggle('collapsed', !state.sidebarOpen);
}

/** The mini month's arrows: the first of the adjacent month, sliding. */
export function shiftMonth(delta: -1 | 1): void {
  state.slideDirection = delta;
  const a = state.anchorDate;
  state.anchorDate = new Date(a.getFullYear(), a.getMonth() + delta, 1);
  render();
}

export function selectDay(key: string): void {
  state.anchorDate = parseDateKey(key);
  render();
}
