import { hourHeight } from '../frame/state';
import type { DateKey } from '../model/dates';
import { moveAsked } from './scope';

/** The drag in progress, when it started on an event chip or block. */
export interface DragState {
  id: string;
  /** The day the element showed the event on: the occurrence, not the stored start date. */
  date: DateKey;
  /** A time-grid block; chips (the month view's timed ones included) are not. */
  timed: boolean;
}

export let dragState: DragState | null = null;

const targets = '.cell, .ad, .col';

function elementOf(node: EventTarget | null): Element | null {
  if (node instanceof Element) return node;
  return node instanceof Node ? node.parentElement : null;
}

/** The day cell, all-day cell or time column that holds `element`, if any. */
export function dropTargetOf(element: EventTarget | null): HTMLElement | null {
  const el = elementOf(element);
  // A block stands in a half hour's cell of the grid; the drop goes to the day's column behind it.
  const cell = el?.closest<HTMLElement>('.hc');
  if (cell) return cell.closest('.tg-body')?.querySelector<HTMLElement>(`.col[data-date="${cell.dataset.date}"]`) ?? null;
  return el?.closest<HTMLElement>(targets) ?? null;
}

function clearMarks(): void {
  for (const el of document.querySelectorAll('.drop, .dragging')) el.classList.remove('drop', 'dragging');
}

function onDragStart(ev: DragEvent): void {
  const el = elementOf(ev.target)?.closest<HTMLElement>('[draggable="true"][data-id]');
  // Anything else (selected text, the search field, files) stays the web view's own drag.
  if (!el) return;
  // A piece of an event that began on an earlier day is dragged from the day it stands on.
  const drag: DragState = { id: el.dataset.id ?? '', date: el.dataset.day ?? el.dataset.date ?? '', timed: el.classList.contains('ev') };
  dragState = drag;
  if (ev.dataTransfer) {
    ev.dataTransfer.effectAllowed = 'move';
    ev.dataTransfer.setData('text/plain', drag.id);
  }
  // The drag image is taken from the element as it is now; dim it only afterwards.
  requestAnimationFrame(() => {
    if (dragState === drag) el.classList.add('dragging');
  });
}

function onDragOver(ev: DragEvent): void {
  if (!dragState) return;
  const target = dropTargetOf(ev.target);
  if (!target) return;
  if (target.classList.contains('col') && !dragState.timed) return;
  ev.preventDefault();
  if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'move';
  for (const el of document.querySelectorAll('.drop')) if (el !== target) el.classList.remove('drop');
  target.classList.add('drop');
}

function onDrop(ev: DragEvent): void {
  if (!dragState) return;
  const target = dropTargetOf(ev.target);
  if (!target) return;
  let minutes: number | undefined;
  if (target.classList.contains('col')) {
    if (!dragState.timed) return;
    // The new start is where the pointer is, to the nearest quarter hour (halves go up).
    const top = target.getBoundingClientRect().top;
    minutes = Math.round(((ev.clientY - top) / hourHeight) * 4) * 15;
  }
  ev.preventDefault();
  const { id, date } = dragState;
  try {
    const to = target.dataset.date;
    if (to) void moveAsked(id, date, to, minutes);
  } finally {
    // The render after a move may remove the dragged element, so its dragend never reaches the document.
    dragState = null;
    clearMarks();
  }
}

function onDragEnd(): void {
  dragState = null;
  clearMarks();
}

/** Registered once when the script loads; never removed. */
export function registerDragListeners(): void {
  document.addEventListener('dragstart', onDragStart);
  document.addEventListener('dragover', onDragOver);
  document.addEventListener('drop', onDrop);
  document.addEventListener('dragend', onDragEnd);
}
