// Adding a CalDAV account in Settings, against a real radicale and a real keyring.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, type Profile } from './harness';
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
});
