// The UI side of changing events: the store commits and announces; here the user is told,
// after the change has really been stored, and offered Undo where it applies.
import { label } from '../model/i18n';
import { deleteEvent, duplicateEvent, moveEvent, saveError, type Change } from '../model/store';
import type { DateKey } from '../model/dates';
import { showToast } from './toasts';

/** The one answer to a change that did not reach storage, with the reason the store gave. */
export function saveFailed(): void {
  showToast(label(`saveFailed.${saveError()}`));
}

function closeEventDialog(): void {
  (document.getElementById('evDlg') as HTMLDialogElement | null)?.close();
}

/** Toast for a stored change, with Undo when it can be taken back; the failure toast otherwise. */
export function report(change: Change | null, message: string): boolean {
  if (!change) return false;
  if (!change.saved) {
    saveFailed();
    return false;
  }
  const undo = change.undo;
  if (undo) showToast(message, label('undo'), () => void undo().then((ok) => ok || saveFailed()));
  else showToast(message);
  return true;
}

export async function deleteWithUndo(id: string): Promise<void> {
  const change = await deleteEvent(id);
  if (change?.saved) closeEventDialog();
  report(change, label('deleted'));
}

export async function duplicateWithToast(id: string): Promise<void> {
  const change = await duplicateEvent(id);
  if (change?.saved) closeEventDialog();
  report(change, label('duplicated'));
}

export async function moveWithUndo(id: string, fromKey: DateKey, toKey: DateKey, newStart?: number): Promise<void> {
  report(await moveEvent(id, fromKey, toKey, newStart), label('moved'));
}
