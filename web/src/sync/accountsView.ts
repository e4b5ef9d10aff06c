// The "Accounts" section of Settings: the calendar on this computer, each CalDAV
// account with its calendars (shown or not), and the form that adds an account.
import * as dav from '../host/dav';
import { insideHost } from '../host/bridge';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { renderSettings } from '../interaction/settingsDialog';
import { calendarsOf, forgetAccount, setCalendars, showCalendar } from './calendars';
import { davErrorKey, offeredCertificate } from './davErrors';
import { discoverCalendars } from './discovery';
import { requestSync } from './status';

let known: dav.DavAccount[] | null = null;
let busy = false;
/** The text under the form: progress or the last failure (a key of the texts). */
let message = '';
/** What the user typed into the form, kept across redraws (never the password). */
let draft = { url: '', user: '' };
/** An account just added whose server showed a certificate the user may choose to trust. */
let pending: { account: dav.DavAccount; fingerprint: string } | null = null;

/** Accounts whose server now shows a certificate not trusted yet (a renewed self-signed one), by id. */
const offered = new Map<string, string>();

/** Told by the sync: the account's server showed a certificate the user may trust, or (null) all is well again. */
export function offerCertificate(account: string, fingerprint: string | null): void {
  if ((offered.get(account) ?? null) === fingerprint) return;
  if (fingerprint) offered.set(account, fingerprint);
  else offered.delete(account);
  refresh();
}

/** A fingerprint that wraps only between its bytes. */
const fingerprintHtml = (fingerprint: string) => escapeHtml(fingerprint).replace(/:/g, ':<wbr>');

const dialogOpen = () => (document.getElementById('setDlg') as HTMLDialogElement | null)?.open === true;

function refresh(): void {
  if (dialogOpen()) renderSettings();
}

async function listAccounts(): Promise<dav.DavAccount[]> {
  const listed = await dav.accounts();
  return Array.isArray(listed) ? listed : [];
}

async function loadAccounts(): Promise<void> {
  try {
    known = await listAccounts();
  } catch (error) {
    console.error('accounts', error);
    known = [];
  }
  // The section is drawn again with the list: what was already typed into the form stays.
  const form = document.getElementById('acctForm') as HTMLFormElement | null;
  const typed = (name: string) => (form?.elements.namedItem(name) as HTMLInputElement | null)?.value;
  draft = { url: typed('url') ?? draft.url, user: typed('user') ?? draft.user };
  refresh();
}

function calendarRow(account: string, c: { href: string; name: string; color: string; shown: boolean }): string {
  return (
    `<label class="switch set-row acct-cal"><span class="cal-dot" style="--c:${escapeHtml(c.color || 'var(--primary)')}"></span>` +
    `<b>${escapeHtml(c.name)}</b>` +
    `<input type="checkbox" data-acct="show" data-id="${escapeHtml(account)}" data-href="${escapeHtml(c.href)}"${c.shown ? ' checked' : ''}><i></i></label>`
  );
}

function accountBlock(account: dav.DavAccount): string {
  let where = account.url;
  try {
    where = new URL(account.url).host;
  } catch {
    /* shown as stored */
  }
  const calendars = calendarsOf(account.id);
  return (
    `<div class="acct" data-account="${escapeHtml(account.id)}"><div class="acct-head">` +
    `<span><b>${escapeHtml(account.user)}</b> <small>${escapeHtml(where)}</small></span>` +
    `<button type="button" class="btn text danger rp" data-acct="remove" data-id="${escapeHtml(account.id)}">${label('acct.remove')}</button></div>` +
    (account.trust ? `<p class="acct-fp muted">${label('acct.trusted')}: SHA-256 <code>${fingerprintHtml(account.trust)}</code></p>` : '') +
    (offered.has(account.id)
      ? `<div class="acct-trust" role="alert"><p>${label('acct.certChanged')}</p><code>${fingerprintHtml(offered.get(account.id)!)}</code>` +
        `<div class="acct-actions"><button type="button" class="btn tonal rp" data-acct="retrust" data-id="${escapeHtml(account.id)}">${label('acct.trust')}</button></div></div>`
      : '') +
    (calendars.length ? calendars.map((c) => calendarRow(account.id, c)).join('') : `<p class="muted">${label('acct.none')}</p>`) +
    `</div>`
  );
}

/** The section's markup; the first call asks the host for the accounts. */
export function accountsSection(): string {
  if (!insideHost) return '';
  if (known === null) {
    known = [];
    void loadAccounts();
  }
  const field = (name: string, type: string, text: string, value = '') =>
    `<label class="tf"><input name="${name}" type="${type}" value="${escapeHtml(value)}" placeholder=" " autocomplete="off" spellcheck="false" required${busy ? ' disabled' : ''}><span>${text}</span></label>`;
  return (
    `<section><h3>${label('s.accounts')}</h3>` +
    `<div class="set-row acct-cal local"><span class="cal-dot" style="--c:var(--primary)"></span><b>${label('acct.local')}</b></div>` +
    known.map(accountBlock).join('') +
    `<form id="acctForm" class="acct-form" autocomplete="off"><h4>${label('acct.add')}</h4>` +
    field('url', 'url', label('acct.url'), draft.url) +
    field('user', 'text', label('acct.user'), draft.user) +
    field('password', 'password', label('acct.password')) +
    (pending
      ? `<div class="acct-trust" role="alert"><p>${label('acct.untrusted')}</p><code>${fingerprintHtml(pending.fingerprint)}</code>` +
        `<div class="acct-actions"><button type="button" class="btn tonal rp" data-acct="trust"${busy ? ' disabled' : ''}>${label('acct.trust')}</button>` +
        `<button type="button" class="btn text rp" data-acct="untrust"${busy ? ' disabled' : ''}>${label('cancel')}</button></div></div>`
      : '') +
    `<div class="acct-actions"><button type="submit" class="btn tonal rp"${busy || pending ? ' disabled' : ''}>${label('acct.addBtn')}</button>` +
    `<span class="acct-msg${message && message !== 'acct.connecting' ? ' err' : ''}" role="status">${message ? escapeHtml(label(message)) : ''}</span></div></form></section>`
  );
}

/** Finds the account's calendars and starts syncing them. */
async function connect(account: dav.DavAccount): Promise<void> {
  const calendars = await discoverCalendars((method, url, headers, body) => dav.request(account.id, method, url, headers, body), account.url);
  setCalendars(account.id, calendars);
  known = await listAccounts();
  message = '';
  draft = { url: '', user: '' };
  requestSync(0);
}

/**
 * After a failed connection: a certificate the user may trust keeps the account while they
 * decide; anything else takes it away again.
 */
async function failed(account: dav.DavAccount | null, error: unknown): Promise<void> {
  console.error('add account', davErrorKey(error));
  const fingerprint = account ? offeredCertificate(error) : null;
  if (account && fingerprint) {
    pending = { account, fingerprint };
    message = '';
    return;
  }
  pending = null;
  if (account) await dav.removeAccount(account.id).catch(() => undefined);
  message = davErrorKey(error);
}

async function addAccount(form: HTMLFormElement): Promise<void> {
  const data = new FormData(form);
  const text = (name: string) => String(data.get(name) ?? '').trim();
  const password = String(data.get('password') ?? '');
  draft = { url: text('url'), user: text('user') };
  // The password leaves the page's fields at once; only the host keeps it.
  (form.elements.namedItem('password') as HTMLInputElement).value = '';
  busy = true;
  message = 'acct.connecting';
  refresh();
  let added: dav.DavAccount | null = null;
  try {
    added = await dav.addAccount(text('url'), text('user'), password);
    await connect(added);
  } catch (error) {
    await failed(added, error);
  } finally {
    busy = false;
    refresh();
  }
}

async function decideTrust(trusted: boolean): Promise<void> {
  if (!pending || busy) return;
  const { account, fingerprint } = pending;
  busy = true;
  message = trusted ? 'acct.connecting' : '';
  refresh();
  try {
    if (!trusted) {
      pending = null;
      await dav.removeAccount(account.id).catch(() => undefined);
      return;
    }
    await dav.trustCertificate(account.id, fingerprint);
    pending = null;
    await connect({ ...account, trust: fingerprint });
  } catch (error) {
    await failed(account, error);
  } finally {
    busy = false;
    refresh();
  }
}

/** The certificate an added account's server now shows, trusted after all; the sync goes on with it. */
async function trustAgain(id: string): Promise<void> {
  const fingerprint = offered.get(id);
  if (!fingerprint) return;
  try {
    await dav.trustCertificate(id, fingerprint);
    offered.delete(id);
    known = await listAccounts();
    message = '';
    requestSync(0);
  } catch (error) {
    message = davErrorKey(error);
  }
  refresh();
}

async function removeAccount(id: string): Promise<void> {
  try {
    await dav.removeAccount(id);
    forgetAccount(id);
    offered.delete(id);
    known = (known ?? []).filter((a) => a.id !== id);
    requestSync(0);
    message = '';
  } catch (error) {
    message = davErrorKey(error);
  }
  refresh();
}

export function registerAccountListeners(): void {
  document.addEventListener('submit', (e) => {
    const form = e.target as HTMLElement;
    if (form.id !== 'acctForm') return;
    e.preventDefault();
    if (!busy) void addAccount(form as HTMLFormElement);
  });
  document.addEventListener('click', (e) => {
    const button = (e.target as HTMLElement).closest<HTMLElement>('[data-acct]');
    const what = button?.dataset.acct;
    if (what === 'remove' && button?.dataset.id) void removeAccount(button.dataset.id);
    else if (what === 'retrust' && button?.dataset.id) void trustAgain(button.dataset.id);
    else if (what === 'trust' || what === 'untrust') void decideTrust(what === 'trust');
  });
  document.addEventListener('change', (e) => {
    const input = e.target as HTMLInputElement;
    if (input.dataset?.acct !== 'show' || !input.dataset.id || !input.dataset.href) return;
    showCalendar(input.dataset.id, input.dataset.href, input.checked);
    requestSync(0);
  });
}
