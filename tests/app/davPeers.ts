// Real CalDAV peers for the app tests: radicale on 127.0.0.1 with a fresh store and password
// file, and a Secret Service (gnome-keyring, unlocked) on a session bus of the profile's own.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, type AppSession, type Profile } from './harness';
import { click, type } from './ui';
import { waitUntil } from './x11.mjs';

function stop(child: ChildProcess): void {
  if (child.exitCode === null && child.pid) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      /* gone already */
    }
  }
}

export class Radicale {
  private constructor(
    readonly url: string,
    readonly user: string,
    readonly password: string,
    private readonly dir: string,
    private child: ChildProcess,
    /** Over TLS: the server's own certificate (PEM) and its SHA-256 fingerprint, as openssl prints it. */
    public certificate?: { pem: string; fingerprint: string },
  ) {}

  private static run(dir: string): ChildProcess {
    return spawn('radicale', ['--config', join(dir, 'config')], { stdio: 'ignore', detached: true });
  }

  private static async answering(url: string): Promise<boolean> {
    const { hostname, port } = new URL(url);
    return waitUntil(
      () =>
        new Promise<boolean>((ok) => {
          const socket = connect(Number(port), hostname, () => {
            socket.destroy();
            ok(true);
          });
          socket.once('error', () => ok(false));
        }),
      15000,
      50,
    );
  }

  /** Stops the server, keeping its store and address, until `resume`. */
  async pause(): Promise<void> {
    const exited = new Promise((ok) => this.child.once('exit', ok));
    stop(this.child);
    await exited;
  }

  async resume(): Promise<void> {
    this.child = Radicale.run(this.dir);
    if (!(await Radicale.answering(this.url))) throw new Error('radicale did not start again');
  }

  /** A fresh self-signed certificate for 127.0.0.1 in the server's folder. */
  private static makeCertificate(dir: string): { pem: string; fingerprint: string } {
    const [cert, key] = [join(dir, 'cert.pem'), join(dir, 'key.pem')];
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-days', '2', '-keyout', key, '-out', cert], { stdio: 'ignore' });
    const printed = execFileSync('openssl', ['x509', '-in', cert, '-noout', '-fingerprint', '-sha256'], { encoding: 'utf8' });
    return { pem: readFileSync(cert, 'utf8'), fingerprint: printed.trim().replace(/^.*=/, '') };
  }

  /** The server started again with a new self-signed certificate, as after a renewal. */
  async renewCertificate(): Promise<void> {
    await this.pause();
    this.certificate = Radicale.makeCertificate(this.dir);
    await this.resume();
  }

  /** `tls`: served over https with a self-signed certificate that no authority vouches for. */
  static async start(user = 'alice', { tls = false } = {}): Promise<Radicale> {
    const dir = mkdtempSync(join(tmpdir(), 'veloria-radicale-'));
    const password = `Pw-${Math.random().toString(36).slice(2, 12)}`;
    const port = await freePort();
    writeFileSync(join(dir, 'users'), `${user}:${password}\n`);
    let certificate: { pem: string; fingerprint: string } | undefined;
    let ssl = '';
    if (tls) {
      certificate = Radicale.makeCertificate(dir);
      ssl = `ssl = True\ncertificate = ${join(dir, 'cert.pem')}\nkey = ${join(dir, 'key.pem')}\n`;
    }
    writeFileSync(
      join(dir, 'config'),
      `[server]\nhosts = 127.0.0.1:${port}\n${ssl}[auth]\ntype = htpasswd\nhtpasswd_filename = ${join(dir, 'users')}\n` +
        `htpasswd_encryption = plain\n[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = ${join(dir, 'store')}\n` +
        `[logging]\nlevel = warning\n`,
    );
    const child = Radicale.run(dir);
    const url = `${tls ? 'https' : 'http'}://127.0.0.1:${port}/`;
    if (!(await Radicale.answering(url))) {
      stop(child);
      throw new Error('radicale did not start');
    }
    return new Radicale(url, user, password, dir, child, certificate);
  }

  /** A request to the server as its user, the way another client would make it. */
  fetch(path: string, init: RequestInit = {}): Promise<Response> {
    const auth = 'Basic ' + Buffer.from(`${this.user}:${this.password}`).toString('base64');
    return fetch(new URL(path, this.url), { ...init, headers: { Authorization: auth, ...(init.headers as Record<string, string>) } });
  }

  async makeCalendar(name: string, displayName: string, color: string): Promise<void> {
    const body =
      `<?xml version="1.0"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:A="http://apple.com/ns/ical/">` +
      `<D:set><D:prop><D:displayname>${displayName}</D:displayname><A:calendar-color>${color}</A:calendar-color>` +
      `<C:supported-calendar-component-set><C:comp name="VEVENT"/></C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>`;
    const init = { method: 'MKCALENDAR', body, headers: { 'Content-Type': 'application/xml' } };
    const status = this.certificate ? await this.sendTrusting(`/${this.user}/${name}/`, init) : (await this.fetch(`/${this.user}/${name}/`, init)).status;
    if (status !== 201) throw new Error(`MKCALENDAR ${name}: ${status}`);
  }

  /** A request over TLS that trusts exactly this server's certificate; the answer's status. */
  private sendTrusting(path: string, init: { method: string; body: string; headers: Record<string, string> }): Promise<number> {
    const auth = 'Basic ' + Buffer.from(`${this.user}:${this.password}`).toString('base64');
    return new Promise((ok, fail) => {
      const req = httpsRequest(new URL(path, this.url), { method: init.method, headers: { Authorization: auth, ...init.headers }, ca: this.certificate!.pem }, (res) => {
        res.resume();
        res.on('end', () => ok(res.statusCode ?? 0));
      });
      req.once('error', fail);
      req.end(init.body);
    });
  }

  stop(): void {
    stop(this.child);
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/**
 * A session bus for one profile with gnome-keyring unlocked on it; the app started on the
 * profile keeps its passwords there.
 */
export class Keyring {
  private constructor(private readonly children: ChildProcess[]) {}

  static async start(profile: Profile): Promise<Keyring> {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
    const address = await new Promise<string>((ok, fail) => {
      bus.stdout!.once('data', (d) => ok(String(d).trim()));
      bus.once('exit', () => fail(new Error('dbus-daemon did not start')));
    });
    profile.extraEnv.DBUS_SESSION_BUS_ADDRESS = address;
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: profile.env(),
      stdio: ['pipe', 'ignore', 'ignore'],
      detached: true,
    });
    keyring.stdin!.end('keyring-unlock');
    const ready = await waitUntil(async () => {
      const names = await new Promise<string>((ok) => {
        const q = spawn('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], {
          env: profile.env(),
        });
        let out = '';
        q.stdout.on('data', (d) => (out += d));
        q.on('close', () => ok(out));
      });
      return names.includes('org.freedesktop.secrets');
    }, 10000, 100);
    const made = new Keyring([keyring, bus]);
    if (!ready) {
      made.stop();
      throw new Error('gnome-keyring did not start');
    }
    return made;
  }

  stop(): void {
    for (const child of this.children) stop(child);
  }
}

/** Fills in and sends the form that adds an account (Settings must be open). */
export async function addAccount(app: AppSession, url: string, user: string, password: string): Promise<void> {
  await type(app, '#acctForm [name="url"]', url);
  await type(app, '#acctForm [name="user"]', user);
  await type(app, '#acctForm [name="password"]', password);
  await click(app, '#acctForm button[type="submit"]');
}
