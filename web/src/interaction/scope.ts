import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';

/** Which occurrences of a series a change applies to. */
export type Scope = 'this' | 'following' | 'all';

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
  return new Promise((resolve) => {
    dlg.addEventListener(
      'close',
      () => {
        const v = dlg.returnValue as Scope;
        resolve(scopes.includes(v) ? v : null);
      },
      { once: true },
    );
    dlg.showModal();
    dlg.querySelector<HTMLButtonElement>('button')?.focus();
  });
}
