// What went wrong with a server, as a key of the interface texts.

/** Thrown for an answer the client cannot use; `key` names the text shown. */
export class DavError extends Error {
  constructor(readonly key: string, detail = key) {
    super(detail);
  }
}

const byStatus: Record<number, string> = { 403: 'dav.403', 404: 'dav.404', 412: 'dav.412', 507: 'dav.507' };

// The host's messages begin with a fixed word naming the failure.
const byHostPrefix: [prefix: string, key: string][] = [
  ['unauthorized:', 'dav.auth'],
  ['unreachable:', 'dav.offline'],
  ['tls:', 'dav.tls'],
  ['redirect refused:', 'dav.redirect'],
  ['too many redirects', 'dav.redirect'],
  ['insecure address:', 'dav.insecure'],
  ['bad address:', 'dav.badUrl'],
  ['forbidden origin:', 'dav.badUrl'],
  ['keyring:', 'dav.keyring'],
  ['no password:', 'dav.keyring'],
  ['malformed response:', 'dav.malformed'],
];

export function statusError(status: number): DavError {
  return new DavError(byStatus[status] ?? 'dav.failed', `HTTP ${status}`);
}

/** The text key for any failure of a server call. */
export function davErrorKey(error: unknown): string {
  if (error instanceof DavError) return error.key;
  const message = String((error as Error)?.message ?? error);
  return byHostPrefix.find(([prefix]) => message.startsWith(prefix))?.[1] ?? 'dav.failed';
}

/** The fingerprint of a certificate the host says the user could choose to trust, if the failure was one. */
export function offeredCertificate(error: unknown): string | null {
  const message = String((error as Error)?.message ?? error);
  return /^tls:.*; certificate SHA-256 ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$/s.exec(message)?.[1] ?? null;
}
