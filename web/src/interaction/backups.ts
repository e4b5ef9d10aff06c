// Settings → Data inside the app: where the event database lives, its automatic backups, and
// restoring one (an import that replaces the list, confirmed first, the current list backed up
// by the host before it is replaced, and Undo).
import { insideHost } from '../host/bridge';
import { createBackup, listBackups, readBackup, type Backup } from '../host/db';
import { formatDate } from '../model/dates';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { events, replaceEvents, wholeList } from '../model/store';
import { parseEventFile } from '../exchange/exchange';
import { settings } from '../frame/settings';
import { saveFailed } from './changes';
import { showToast } from './toasts';

/** The backup whose restore waits for the user's confirmation. */
let confirming: string | null = null;
/** The last listing, so a confirmation can name the backup's size. */
let shown: Backup[] = [];

const when = (time: number) =>
  formatDate({ dateStyle: 'medium', timeStyle: 'short', hour12: settings.timeFmt === '12' }, new Date(time));

function row(b: Backup): string {
  const count = label('data.count').replace('{n}', String(b.count));
  const id = escapeHtml(b.id);
  if (b.id === confirming) {
    const ask = label('data.confirm').replace('{n}', String(events.length)).replace('{m}', String(b.count));
    return (
      `<li class="bk confirm"><span>${escapeHtml(ask)}</span><span class="bk-btns">` +
      `<button class="btn filled rp" data-action="restoreBackup" data-id="${id}">${label('data.restore')}</button>` +
      `<button class="btn text rp" data-action="cancelRestore">${label('cancel')}</button></span></li>`
    );
  }
  return (
    `<li class="bk"><span><b>${escapeHtml(when(b.time))}</b> <small>${escapeHtml(count)}</small></span>` +
    `<button class="btn text rp" data-action="askRestore" data-id="${id}">${label('data.restore')}</button></li>`
  );
}

/** Fills the Data section's `#dataStore` block from the host; nothing outside the app. */
export async function renderDataBlock(): Promise<void> {
  const block = document.getElementById('dataStore');
  if (!block || !insideHost) return;
  let markup: string;
  try {
    const list = await listBackups();
    shown = list.backups;
    if (confirming !== null && !shown.some((b) => b.id === confirming)) confirming = null;
    markup =
      `<div class="set-col"><span>${label('data.where')}</span><code class="db-path">${escapeHtml(list.database)}</code></div>` +
      `<div class="set-col"><span>${label('data.backups')}</span>` +
      (list.failedAt === null ? '' : `<p class="bk-failed" role="status">${escapeHtml(label('data.autoFailedAt').replace('{time}', when(list.failedAt)))}</p>`) +
      (shown.length ? `<ul class="backups">${shown.map(row).join('')}</ul>` : `<p class="muted">${label('data.none')}</p>`) +
      `<div class="data-btns"><button class="btn tonal rp" data-action="backupNow">${label('data.backupNow')}</button></div></div>`;
  } catch (err) {
    console.warn('backups', err);
    markup = `<p class="muted">${label('data.unavailable')}</p>`;
  }
  // The dialog may have been rebuilt meanwhile: fill the block that is there now.
  const now = document.getElementById('dataStore');
  if (now) now.innerHTML = markup;
}

export function askRestore(id: string): void {
  confirming = id;
  void renderDataBlock();
}

export function cancelRestore(): void {
  confirming = null;
  void renderDataBlock();
}

/** Replaces the list with the backup's events; the host backs the current list up first. */
export async function restoreBackup(id: string): Promise<void> {
  confirming = null;
  let records;
  try {
    records = parseEventFile(await readBackup(id), new Set());
  } catch (err) {
    console.warn('restore', err);
    records = null;
  }
  if (!records) {
    showToast(label('data.badBackup'));
    return void renderDataBlock();
  }
  // Undo puts back the whole list, so it must be in memory (only the days shown are, just after the start).
  if (!(await wholeList())) {
    saveFailed();
    return void renderDataBlock();
  }
  const before = events.slice();
  const restored = await replaceEvents(records, { backup: true });
  void renderDataBlock();
  if (!restored) return saveFailed();
  showToast(label('data.restored').replace('{n}', String(records.length)), label('undo'), () => {
    void replaceEvents(before, { backup: true }).then((ok) => {
      if (!ok) saveFailed();
      void renderDataBlock();
    });
  });
}

/** The newest backup, restored at once (offered when a damaged database was set aside). */
export async function restoreNewest(): Promise<void> {
  try {
    const newest = (await listBackups()).backups[0];
    if (newest) return restoreBackup(newest.id);
  } catch (err) {
    console.warn('backups', err);
  }
  showToast(label('data.none'));
}

export async function backupNow(): Promise<void> {
  const id = await createBackup();
  if (id === false) saveFailed();
  else showToast(label(id ? 'data.backedUp' : events.length ? 'data.same' : 'data.nothing'));
  void renderDataBlock();
}
