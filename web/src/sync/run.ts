// When sync rounds run: at start, a little after every local change, every few minutes, and
// when the accounts change; one round at a time. Loaded on demand inside the app.
import * as dav from '../host/dav';
import { loadSyncRows } from '../host/db';
import { label } from '../model/i18n';
import { subscribe } from '../model/store';
import { showToast } from '../interaction/toasts';
import { allCalendars, shownCalendars } from './calendars';
import { offerCertificate } from './accountsView';
import { davErrorKey, offeredCertificate } from './davErrors';
import { SaveFailed, Syncer } from './engine';
import { setSyncRequester, setSyncStatus } from './status';

const AFTER_CHANGE_MS = 2000;
const EVERY_MS = 5 * 60_000;
/** Rounds in a row that found something changed meanwhile before the next waits for a trigger. */
const MAX_AGAIN = 3;

const syncer = new Syncer({ request: dav.request, loadRows: loadSyncRows });
let running: Promise<void> | null = null;
let queued = false;
let timer: ReturnType<typeof setTimeout> | undefined;
let againInRow = 0;

export function syncSoon(delay = AFTER_CHANGE_MS): void {
  clearTimeout(timer);
  timer = setTimeout(() => void syncNow(), delay);
}

/**
 * Calendars the user hid or whose account is gone leave this computer; a hidden one is first
 * synced so that nothing changed here is left behind. Throws like a sync when that fails.
 */
async function dropUnshown(accounts: Set<string>, shown: Set<string>): Promise<void> {
  const hidden = new Map(allCalendars().map((c) => [c.id, c]));
  for (const id of await syncer.calendarsKept()) {
    if (shown.has(id)) continue;
    const cal = hidden.get(id);
    if (cal && accounts.has(cal.account)) await syncer.sync(cal);
    await syncer.drop(cal ?? { id, account: '', href: id.slice(id.indexOf(':') + 1) });
  }
}

async function round(): Promise<boolean> {
  const accounts = new Set((await dav.accounts()).map((a) => a.id));
  const calendars = shownCalendars().filter((c) => accounts.has(c.account));
  setSyncStatus(calendars.length ? 'syncing' : 'none');
  let offline = false;
  let problem = '';
  let again = false;
  let conflicts = 0;
  try {
    await dropUnshown(accounts, new Set(calendars.map((c) => c.id)));
  } catch (err) {
    const why = err instanceof SaveFailed ? 'sync.saveFailed' : davErrorKey(err);
    console.warn('sync: hidden calendar', why);
  }
  if (!calendars.length) {
    setSyncStatus('none');
    return false;
  }
  for (const cal of calendars) {
    try {
      const r = await syncer.sync(cal);
      offerCertificate(cal.account, null);
      again ||= r.again;
      conflicts += r.conflicts;
      problem ||= r.problems[0] ?? '';
    } catch (err) {
      const why = err instanceof SaveFailed ? 'sync.saveFailed' : davErrorKey(err);
      console.warn('sync', cal.href, why);
      // A renewed self-signed certificate: Settings offers it for trust.
      const fingerprint = offeredCertificate(err);
      if (fingerprint) offerCertificate(cal.account, fingerprint);
      if (why === 'dav.offline') offline = true;
      else problem ||= why;
    }
  }
  if (problem) setSyncStatus('error', problem);
  else if (offline) setSyncStatus('offline');
  else setSyncStatus('ok');
  if (conflicts) showToast(label('sync.conflict').replace('{n}', String(conflicts)), undefined, undefined, 10000);
  return again;
}

export async function syncNow(): Promise<void> {
  if (running) {
    queued = true;
    return running;
  }
  let again = false;
  running = round()
    .then((a) => void (again = a))
    .catch((err) => {
      console.error('sync', err);
      setSyncStatus('error', davErrorKey(err));
    });
  try {
    await running;
  } finally {
    running = null;
    againInRow = again ? againInRow + 1 : 0;
    if (queued || (again && againInRow <= MAX_AGAIN)) {
      queued = false;
      syncSoon(again ? 1000 : 0);
    }
  }
}

export function startSync(): void {
  setSyncRequester(syncSoon);
  subscribe((change) => {
    if (change.kind !== 'sync' && change.kind !== 'load') syncSoon();
  });
  setInterval(() => void syncNow(), EVERY_MS);
  void syncNow();
}
