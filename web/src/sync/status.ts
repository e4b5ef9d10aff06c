// The sync's state as the frame shows it: a small line in the side panel.
import { escapeHtml } from '../model/html';
import { formatTime, pad2 } from '../model/dates';
import { label } from '../model/i18n';

export type SyncState = 'none' | 'syncing' | 'ok' | 'offline' | 'error';

/** `rounds`: rounds finished in this run. */
export const syncStatus: { state: SyncState; last: number | null; error: string; rounds: number } = { state: 'none', last: null, error: '', rounds: 0 };

/** Asks for a sync round soon; the sync module, once loaded, puts itself here. */
export let requestSync: (delay?: number) => void = () => undefined;
export function setSyncRequester(fn: (delay?: number) => void): void {
  requestSync = fn;
}

function lastText(): string {
  if (syncStatus.last === null) return label('sync.never');
  const d = new Date(syncStatus.last);
  return label('sync.last').replace('{time}', formatTime(`${pad2(d.getHours())}:${pad2(d.getMinutes())}`));
}

/** The words of the status line and its longer explanation. */
export function statusWords(): { text: string; detail: string } {
  switch (syncStatus.state) {
    case 'syncing':
      return { text: label('sync.syncing'), detail: lastText() };
    case 'ok':
      return { text: label('sync.ok'), detail: lastText() };
    case 'offline':
      return { text: label('sync.offline'), detail: `${label('sync.kept')} ${lastText()}` };
    case 'error':
      return { text: label('sync.error'), detail: `${label(syncStatus.error || 'dav.failed')}. ${label('sync.kept')} ${lastText()}` };
    default:
      return { text: '', detail: '' };
  }
}

export function statusMarkup(): string {
  if (syncStatus.state === 'none') return '';
  const { text, detail } = statusWords();
  return `<span class="sync-dot" aria-hidden="true"></span><span class="sync-text"><b>${escapeHtml(text)}</b><small>${escapeHtml(detail)}</small></span>`;
}

/** Redraws the status line where the frame has one. */
export function showSyncStatus(): void {
  const el = document.getElementById('syncStatus');
  if (!el) return;
  el.dataset.state = syncStatus.state;
  el.dataset.rounds = String(syncStatus.rounds);
  el.hidden = syncStatus.state === 'none';
  el.innerHTML = statusMarkup();
}

export function setSyncStatus(state: SyncState, error = ''): void {
  syncStatus.state = state;
  syncStatus.error = error;
  if (state !== 'syncing') syncStatus.rounds++;
  if (state === 'ok') syncStatus.last = Date.now();
  showSyncStatus();
}
