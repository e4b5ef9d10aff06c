import type { DateKey } from '../model/dates';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { deleteOccurrence, events, moveOccurrence, type Scope } from '../model/store';
import { deleteWithUndo, moveWithUndo, report } from './changes';

const scopes: Scope[] = ['this', 'following', 'all'];

/**
 * Asks which occurrences an edit, deletion or move of one occurrence applies to; resolves to the
 * choice, or null when the user backs out (Cancel, Escape, a click beside the dialog).
 */
export function askScope(kind: 'edit' | 'delete' | 'move'): Promise<Scope | null> {
  const dlg = document.getElementById('scopeDlg') as HTMLDialogElement | null;
  if (!dlg) return Promise.resolve(null);
  // A form of method "dialog": its buttons close the dialog and leave their value as its return value.
  dlg.innerHTML =
    `<form method="dialog" class="scope"><h2 id="scopeHead">${escapeHtml(label('sc.' + kind))}</h2>` +
    scopes.map((s) => `<button class="btn tonal rp" value="${s}">${escapeHtml(label('sc.' + s))}</button>`).join('') +
    `<div class="actions"><span class="spacer"></span><button class="btn text rp" value="">${escapeHtml(label('cancel'))}</button></div></form>`;
  dlg.setAttribute('aria-labelledby', 'scopeHead');
  dlg.returnValue = '';
  // Tab goes round the dialog's buttons; a modal dialog alone would let it reach the browser.
  const trap = (ev: KeyboardEvent) => {
    if (ev.key !== 'Tab') return;
    const buttons = [...dlg.querySelectorAll<HTMLButtonElement>('button')];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    ev.preventDefault();
    const next = at < 0 ? 0 : (at + (ev.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
    buttons[next]?.focus();
  };
  document.addEventListener('keydown', trap, true);
  return new Promise((resolve) => {
    dlg.addEventListener(
      'close',
      () => {
        document.removeEventListener('keydown', trap, true);
        const v = dlg.returnValue as Scope;
        resolve(scopes.includes(v) ? v : null);
      },
      { once: true },
    );
    dlg.showModal();
    dlg.querySelector<HTMLButtonElement>('button')?.focus();
  });
}

/** A record whose occurrences can be told apart: a series, or one occurrence replaced in one. */
export function partOfSeries(id: string): boolean {
  const e = events.find((x) => x.id === id);
  if (!e) return false;
  if (['daily', 'weekly', 'monthly', 'yearly'].includes(e.repeat)) return true;
  return typeof e.series === 'string' && events.some((x) => x.id === e.series);
}

/** Delete, asking first which occurrences when the event is part of a series. */
export async function deleteAsked(id: string, date: DateKey): Promise<void> {
  if (!date || !partOfSeries(id)) return deleteWithUndo(id);
  const scope = await askScope('delete');
  if (!scope) return;
  const change = await deleteOccurrence(id, date, scope);
  if (change?.saved) (document.getElementById('evDlg') as HTMLDialogElement | null)?.close();
  report(change, label('deleted'));
}

/** A drop, asking first which occurrences move when the event is part of a series. */
export async function moveAsked(id: string, fromKey: DateKey, toKey: DateKey, newStart?: number): Promise<void> {
  if (!partOfSeries(id)) return moveWithUndo(id, fromKey, toKey, newStart);
  // A chip dropped back on its own day moves nothing and asks nothing.
  if (fromKey === toKey && newStart === undefined) return;
  const scope = await askScope('move');
  if (!scope) return;
  report(await moveOccurrence(id, fromKey, toKey, scope, newStart), label('moved'));
}
