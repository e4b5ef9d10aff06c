// The "Accounts" section of Settings: the calendar on this computer, each CalDAV
// account with its calendars (shown or not), and the form that adds an account.
import * as dav from '../host/dav';
import { insideHost } from '../host/bridge';
import { escapeHtml } from '../model/html';
import { label } from '../model/i18n';
import { renderSettings } from '../interaction/settingsDialog';
import { calendarsOf, forgetAccount, setCalendars, showCalendar } from './calendars';
import { davErrorKey } from './davErrors';
import { discoverCalendars } from './discovery';
import { requestSync } from './status';

let known: dav.DavAccount[] | null = null;
let busy = false;
/** The text under the form: progress or the last failure (a key of the texts). */
let message = '';
/** What the user typed into the form, kept across redraws (never the password). */
let draft = { url: '', user: '' };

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
    `<div class="acct-actions"><button type="submit" class="btn tonal rp"${busy ? ' disabled' : ''}>${label('acct.addBtn')}</button>` +
    `<span class="acct-msg${message && message !== 'acct.connecting' ? ' err' : ''}" role="status">${message ? escapeHtml(label(message)) : ''}</span></div></form></section>`
  );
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
    const account = added.id;
    const calendars = await discoverCalendars((method, url, headers, body) => dav.request(account, method, url, headers, body), added.url);
    setCalendars(account, calendars);
    known = await listAccounts();
    message = '';
    draft = { url: '', user: '' };
    requestSync(0);
  } catch (error) {
    console.error('add account', davErrorKey(error));
    if (added) await dav.removeAccount(added.id).catch(() => undefined);
    message = davErrorKey(error);
  } finally {
    busy = false;
    refresh();
  }
}

async function removeAccount(id: string): Promise<void> {
  try {
    await dav.removeAccount(id);
    forgetAccount(id);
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
    const button = (e.target as HTMLElement).closest<HTMLElement>('[data-acct="remove"]');
    if (button?.dataset.id) void removeAccount(button.dataset.id);
  });
  document.addEventListener('change', (e) => {
    const input = e.target as HTMLInputElement;
    if (input.dataset?.acct !== 'show' || !input.dataset.id || !input.dataset.href) return;
    showCalendar(input.dataset.id, input.dataset.href, input.checked);
    requestSync(0);
  });
}
