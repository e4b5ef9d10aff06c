// Adding a CalDAV account in Settings, against a real radicale and a real keyring.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freePort, freshProfiles, type Profile } from './harness';
import { addAccount, Keyring, Radicale } from './davPeers';
import { click } from './ui';

/** Every file under `dir` whose bytes contain `text`. */
function filesContaining(dir: string, text: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (info?.isDirectory()) found.push(...filesContaining(path, text));
    else if (info?.isFile() && readFileSync(path).includes(text)) found.push(path);
  }
  return found;
}

describe.skipIf(driverMissing)('CalDAV accounts', () => {
  const fresh = freshProfiles();
  const running: { stop(): void }[] = [];
  afterEach(() => {
    for (const peer of running.splice(0)) peer.stop();
  });

  async function peers(profile: Profile): Promise<Radicale> {
    const server = await Radicale.start();
    running.push(server);
    running.push(await Keyring.start(profile));
    return server;
  }

  it('an account added in Settings lists its calendars from the server; the password stays in the keyring', async () => {
    const profile = fresh();
    const server = await peers(profile);
    await server.makeCalendar('work', 'Work', '#0B8043FF');
    await server.makeCalendar('home', 'Home', '#d50000');
    const app = await AppSession.start(profile);
    await click(app, '[data-action="settings"]');
    await app.waitFor(`!!document.querySelector('#acctForm')`);
    expect(await app.exec(`return document.querySelector('.acct-cal.local').textContent`)).toBe('On this computer');

    // A server that sends every request on to another address (here the real server): refused, nothing kept.
    const asked: string[] = [];
    const redirecting = createServer((req, res) => {
      asked.push(`${req.method} ${req.url}`);
      res.writeHead(302, { Location: new URL(req.url ?? '/', server.url).href }).end();
    });
    const port = await freePort();
    await new Promise<void>((ok) => redirecting.listen(port, '127.0.0.1', ok));
    running.push({ stop: () => redirecting.close() });
    await addAccount(app, `http://127.0.0.1:${port}/`, server.user, server.password);
    await app.waitFor(`!!document.querySelector('.acct-msg.err')`, 15000);
    expect(await app.exec(`return document.querySelector('.acct-msg').textContent`)).toBe('The server sent the request on to another address, which was refused');
    expect(asked.length).toBeGreaterThan(0);
    expect(await app.invoke('dav.accounts')).toEqual([]);

    // A wrong password: a clear message, and no account is kept.
    await addAccount(app, server.url, server.user, 'not-the-password');
    await app.waitFor(`!!document.querySelector('.acct-msg.err')`, 15000);
    expect(await app.exec(`return document.querySelector('.acct-msg').textContent`)).toBe('The server refused the user name or password');
    expect(await app.invoke('dav.accounts')).toEqual([]);
    expect(await app.exec(`return document.querySelector('#acctForm [name="user"]').value`)).toBe(server.user);

    await addAccount(app, server.url, server.user, server.password);
    await app.waitFor(`document.querySelectorAll('.acct .acct-cal').length === 2`, 15000, 'two calendars listed');
    const listed = await app.exec<{ name: string; color: string; shown: boolean }[]>(
      `return [...document.querySelectorAll('.acct .acct-cal')].map((row) => ({ name: row.querySelector('b').textContent,
         color: row.querySelector('.cal-dot').style.getPropertyValue('--c'), shown: row.querySelector('input').checked }));`,
    );
    expect(listed.sort((a, b) => a.name.localeCompare(b.name))).toEqual([
      { name: 'Home', color: '#d50000', shown: true },
      { name: 'Work', color: '#0b8043', shown: true },
    ]);
    expect(await app.exec(`return document.querySelector('#acctForm [name="password"]').value`)).toBe('');

    // Hiding a calendar is remembered across a restart.
    await click(app, '.acct .acct-cal:nth-of-type(1) input + i');
    await app.quit();
    const again = await AppSession.start(profile);
    await click(again, '[data-action="settings"]');
    await again.waitFor(`document.querySelectorAll('.acct .acct-cal').length === 2`, 10000);
    expect(await again.exec(`return [...document.querySelectorAll('.acct .acct-cal input')].map((i) => i.checked)`)).toEqual([false, true]);
    await again.quit();

    expect(filesContaining(profile.root, server.password)).toEqual([]);
    expect(again.stderr.join('') + app.stderr.join('')).not.toContain(server.password);
  });

  it('a server with a certificate of its own is used only once the user trusts that very certificate', async () => {
    const profile = fresh();
    const server = await Radicale.start('alice', { tls: true });
    running.push(server);
    running.push(await Keyring.start(profile));
    await server.makeCalendar('work', 'Work', '#0B8043FF');
    const app = await AppSession.start(profile);
    await click(app, '[data-action="settings"]');
    await app.waitFor(`!!document.querySelector('#acctForm')`);

    // The fingerprint the server's own openssl prints is shown; nothing is listed until the user decides.
    const shown = () => app.waitFor(`!!document.querySelector('.acct-trust code')`, 15000, 'the certificate shown');
    await addAccount(app, server.url, server.user, server.password);
    await shown();
    expect(await app.exec(`return document.querySelector('.acct-trust code').textContent`)).toBe(server.certificate!.fingerprint);
    expect(await app.exec(`return document.querySelectorAll('.acct .acct-cal').length`)).toBe(0);
    await app.exec(`document.querySelector('.acct-trust').scrollIntoView({ block: 'center' })`);
    await app.screenshot('accounts-certificate-asked');

    // Cancel: the account goes again.
    await click(app, '[data-acct="untrust"]');
    await app.waitFor(`!document.querySelector('.acct-trust')`, 10000);
    expect(await app.invoke('dav.accounts')).toEqual([]);

    // Trusted: the calendars come, and the account says which certificate it trusts.
    await addAccount(app, server.url, server.user, server.password);
    await shown();
    await click(app, '[data-acct="trust"]');
    await app.waitFor(`document.querySelectorAll('.acct .acct-cal').length === 1`, 15000, 'the calendar listed');
    expect(await app.exec(`return document.querySelector('.acct-fp code').textContent`)).toBe(server.certificate!.fingerprint);
    await app.exec(`document.querySelector('.acct-fp').scrollIntoView({ block: 'center' })`);
    await app.screenshot('accounts-certificate-trusted');
    const [account] = await app.invoke<{ trust?: string }[]>('dav.accounts');
    expect(account.trust).toBe(server.certificate!.fingerprint);
    await app.waitFor(`document.getElementById('syncStatus').dataset.state === 'ok'`, 30000, 'synced over TLS');

    // The server renews its certificate: the sync stops, and the account offers the new one for trust.
    const before = server.certificate!.fingerprint;
    await server.renewCertificate();
    expect(server.certificate!.fingerprint).not.toBe(before);
    await app.exec(`document.getElementById('syncStatus').click()`);
    await app.waitFor(`!!document.querySelector('.acct [data-acct="retrust"]')`, 30000, 'the new certificate offered');
    expect(await app.exec(`return document.querySelector('.acct .acct-trust code').textContent`)).toBe(server.certificate!.fingerprint);
    expect(await app.exec(`return document.getElementById('syncStatus').dataset.state`)).toBe('error');
    await app.exec(`document.querySelector('.acct .acct-trust').scrollIntoView({ block: 'center' })`);
    await app.screenshot('accounts-certificate-renewed');
    await click(app, '.acct [data-acct="retrust"]');
    await app.waitFor(`document.getElementById('syncStatus').dataset.state === 'ok' && !document.querySelector('.acct-trust')`, 30000, 'synced with the new certificate');
    expect((await app.invoke<{ trust?: string }[]>('dav.accounts'))[0].trust).toBe(server.certificate!.fingerprint);
    await app.quit();
  });
});
