// Fitting after layout: what the markup builders cannot know until the page is laid out at its
// real size (fonts and widths differ between engines and languages). Each step measures first
// and then writes, so a fit costs a couple of layouts whatever the number of elements.
import { label } from '../model/i18n';
import { state } from './state';

/** Below this window width the side panel closes by itself (unless the user toggled it). */
export const sidePanelMinWidth = 1000;

/** A title form: one line, or a main line and a smaller second line. */
export type TitleForm = readonly [string] | readonly [string, string];

function showForm(el: HTMLElement, form: TitleForm): void {
  el.textContent = form[0];
  el.classList.toggle('two', form.length > 1);
  if (form.length > 1) {
    const second = document.createElement('small');
    second.textContent = form[1] ?? '';
    el.append(second);
  }
}

const uncut = (el: Element) => el.scrollWidth <= el.clientWidth;

/**
 * Shows the first of `forms` (longest first, each the same information) that fits the title's
 * box. The box takes the bar's free width whatever its text, so no control moves.
 */
export function fitTitle(el: HTMLElement, forms: readonly TitleForm[]): void {
  for (let i = 0; i < forms.length; i++) {
    showForm(el, forms[i]);
    if (i === forms.length - 1 || (uncut(el) && [...el.children].every(uncut))) return;
  }
}

/**
 * Month cells: as many lines as the cell's real height holds, and "+N more" for the rest
 * whenever an event is hidden. A line is a chip, a day's piece of a bar, or a lane that a bar
 * keeps free on this day (it takes the same height, so the row's bars stay straight); only
 * events count in N. The builder's own overflow button says how many it left out.
 */
export function fitMonth(view: HTMLElement): void {
  const cells = [...view.querySelectorAll<HTMLElement>('.month .cell')];
  if (!cells.length) return;
  const linesOf = (cell: HTMLElement) => [...cell.querySelectorAll<HTMLElement>(':scope > .chip, :scope > .lane-hole')];
  for (const cell of cells) for (const line of linesOf(cell)) line.hidden = false;

  const style = getComputedStyle(cells[0]);
  const gap = parseFloat(style.rowGap) || 0;
  const padBottom = parseFloat(style.paddingBottom) || 0;
  const probe = document.createElement('button');
  probe.className = 'more';
  probe.textContent = '+9 ' + label('more');
  cells[0].append(probe);
  const moreHeight = probe.offsetHeight;
  probe.remove();

  const plans = cells.map((cell) => {
    const lines = linesOf(cell);
    const more = cell.querySelector<HTMLElement>(':scope > .more');
    const left = Number(more?.dataset.n ?? 0);
    const limit = cell.clientHeight - padBottom + 0.5;
    const bottoms = lines.map((c) => c.offsetTop + c.offsetHeight);
    const events = lines.map((c) => c.classList.contains('chip'));
    // hiddenWith[i]: events hidden when only the first i lines show.
    const hiddenWith = [...events, false].map((_, i) => events.slice(i).filter(Boolean).length + left);
    /** The most lines, at most `cap`, that fit with the overflow button when one is needed. */
    const fit = (cap: number) => {
      let shown = Math.min(cap, lines.length);
      while (shown > 0 && bottoms[shown - 1] + (hiddenWith[shown] ? gap + moreHeight : 0) > limit) shown--;
      return shown;
    };
    return { cell, lines, more, hiddenWith, fit, shown: fit(lines.length) };
  });

  // Bars stay whole across a row: its days show no more lines than the fullest day of the row can.
  const rows = new Map<Element | null, typeof plans>();
  for (const p of plans) rows.set(p.cell.parentElement, [...(rows.get(p.cell.parentElement) ?? []), p]);
  for (const row of rows.values()) {
    if (!row.some((p) => p.lines.some((l) => l.matches('.bar, .lane-hole')))) continue;
    // A day that shows all its lines sets no bound; one that needs "+N more" may lower the others.
    const bound = () => Math.min(...row.map((p) => (p.shown < p.lines.length ? p.shown : Infinity)));
    for (let cap = bound(), prev = NaN; cap !== prev && cap !== Infinity; prev = cap, cap = bound()) {
      for (const p of row) p.shown = p.fit(cap);
    }
  }

  for (const { cell, lines, more, hiddenWith, shown } of plans) {
    const hidden = hiddenWith[shown];
    lines.forEach((c, i) => (c.hidden = i >= shown));
    let button = more;
    if (hidden && !button) {
      button = document.createElement('button');
      button.className = 'more';
      button.dataset.action = 'goto';
      button.dataset.date = cell.dataset.date ?? '';
      button.dataset.n = '0';
      // Only the focused day's buttons are in the Tab order (the arrow keys reach the others).
      if (cell.tabIndex !== 0) button.tabIndex = -1;
      cell.append(button);
    }
    if (!button) continue;
    button.hidden = !hidden;
    if (hidden) button.textContent = '+' + hidden + ' ' + label('more');
  }
}

/**
 * Time-grid blocks never show part of a line or of a word: a block too low for two lines puts
 * title and time on one line (the time only when it fits whole); a taller one gives the title the
 * lines it needs first, then as many whole lines of details as are left, and drops the details
 * when none is. Text with a word wider than the block keeps to one line that ends in an ellipsis;
 * its details stay only while the time range fits whole.
 */
export function fitBlocks(view: HTMLElement): void {
  const blocks = [...view.querySelectorAll<HTMLElement>('.tg-body .ev')];
  if (!blocks.length) return;
  for (const ev of blocks) {
    ev.classList.remove('one', 'nod', 'tcut', 'dcut');
    ev.classList.add('measure');
  }
  const tooWide = (el: HTMLElement | null) => !!el && el.scrollWidth > el.clientWidth + 0.5;
  const plans = blocks.map((ev) => {
    const title = ev.querySelector<HTMLElement>(':scope > b');
    const details = ev.querySelector<HTMLElement>(':scope > small');
    const style = getComputedStyle(ev);
    const room = ev.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) + 0.5;
    const lineOf = (el: HTMLElement | null) => (el ? parseFloat(getComputedStyle(el).lineHeight) || el.offsetHeight : 0);
    const titleLine = lineOf(title);
    const detailLine = lineOf(details);
    const tcut = tooWide(title);
    const dcut = tooWide(details);
    // Cut details keep the time whole or are dropped.
    const time = details?.querySelector<HTMLElement>('.tm');
    const timeFits = !dcut || !time || time.getBoundingClientRect().width <= details!.clientWidth + 0.5;
    const titleLines = title ? (tcut ? 1 : Math.max(1, Math.round(title.offsetHeight / titleLine))) : 0;
    const detailLines = details && details.textContent && timeFits ? (dcut ? 1 : Math.round(details.offsetHeight / detailLine)) : 0;
    if (room < titleLine + detailLine) return { ev, one: true, tl: 1, sl: 0, tcut, dcut };
    const tl = Math.max(1, Math.min(titleLines, Math.floor(room / titleLine)));
    const sl = Math.min(detailLines, Math.floor((room - tl * titleLine) / detailLine));
    return { ev, one: false, tl, sl, tcut, dcut };
  });
  for (const { ev, one, tl, sl, tcut, dcut } of plans) {
    ev.classList.remove('measure');
    ev.classList.toggle('one', one);
    ev.classList.toggle('nod', !one && sl === 0);
    ev.classList.toggle('tcut', !one && tcut);
    ev.classList.toggle('dcut', !one && dcut);
    ev.style.setProperty('--tl', String(tl));
    ev.style.setProperty('--sl', String(Math.max(sl, 1)));
  }
  // On one line the time stays only when it fits whole beside the title (the place after it may end in an ellipsis).
  const oneLine = plans.filter((p) => p.one).map((p) => p.ev);
  const cut = oneLine.filter((ev) => {
    const time = ev.querySelector<HTMLElement>(':scope > small .tm');
    return !time || time.getBoundingClientRect().right > ev.getBoundingClientRect().right - parseFloat(getComputedStyle(ev).paddingRight) + 0.5;
  });
  for (const ev of cut) ev.classList.add('nod');
}

/**
 * Whether the page has a size to measure: the window is drawn while still hidden, at no size at
 * all, and its first real size (a resize) fits it then.
 */
export const sized = () => innerWidth > 0 && innerHeight > 0;

/** Whether the side panel has been set for a real window size yet. */
let panelSet = false;

/** The side panel follows the window's width until the user opens or closes it. */
export function autoSidePanel(): void {
  if (!state.sidebarAuto || !sized()) return;
  const first = !panelSet;
  panelSet = true;
  const open = innerWidth >= sidePanelMinWidth;
  if (open === state.sidebarOpen) return;
  state.sidebarOpen = open;
  const body = document.getElementById('body');
  if (!body) return;
  body.classList.toggle('collapsed', !open);
  // The window's first size is where the panel starts, not a change to slide through.
  if (first) {
    body.classList.add('still');
    requestAnimationFrame(() => requestAnimationFrame(() => body.classList.remove('still')));
  }
}

let observer: ResizeObserver | undefined;

/**
 * Fits again whenever the main card changes size: its size follows the window's, and the side
 * panel's slide changes its width without a window resize. Call once; `refit` fits everything.
 */
export function watchLayout(refit: () => void): void {
  // The fit itself waits for the card's new size: a resize event can come before the layout has
  // it, and fitting on both would fit each resize twice.
  addEventListener('resize', autoSidePanel);
  observer = new ResizeObserver(() => {
    autoSidePanel();
    refit();
  });
}

/** Watches the main card of a freshly built frame. */
export function observeCard(card: Element | null): void {
  if (!observer || !card) return;
  observer.disconnect();
  observer.observe(card);
}
