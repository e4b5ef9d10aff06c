// CalDAV accounts and requests through the host, which keeps the passwords and
// reaches only the accounts' own servers.
import { invoke } from './bridge';

export interface DavAccount {
  id: string;
  url: string;
  user: string;
  /** SHA-256 fingerprint of a certificate the user trusted for this account. */
  trust?: string;
}

export interface DavResponse {
  status: number;
  /** Where the answer came from, after redirects within the account's server. */
  url: string;
  /** Names in lower case. */
  headers: Record<string, string>;
  body: string;
}

export function accounts(): Promise<DavAccount[]> {
  return invoke<DavAccount[]>('dav.accounts');
}

/** The password goes to the host's keyring; it is never handed back. */
export function addAccount(url: string, user: string, password: string): Promise<DavAccount> {
  return invoke<DavAccount>('dav.addAccount', { url, user, password });
}

export function removeAccount(id: string): Promise<void> {
  return invoke<void>('dav.removeAccount', { id });
}

/** Only the certificate the account's server last presented can be trusted; the host checks. */
export function trustCertificate(account: string, fingerprint: string): Promise<void> {
  return invoke<void>('dav.trustCertificate', { account, fingerprint });
}

export function request(account: string, method: string, url: string, headers: Record<string, string> = {}, body = ''): Promise<DavResponse> {
  return invoke<DavResponse>('dav.request', { account, method, url, headers, body });
}
