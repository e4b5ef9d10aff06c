// Real CalDAV servers from Debian for the unit tests, each on 127.0.0.1 with a fresh store.
import { spawn, type ChildProcess } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Requester } from '../../src/sync/discovery';

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

/** The host's part, done by Node: the request with the account's credentials, no redirects. */
export function requester(auth: string | null): Requester {
  return (method, url, headers, body) =>
    new Promise((ok, fail) => {
      const req = httpRequest(url, { method, headers: { ...headers, ...(auth ? { Authorization: auth } : {}) } }, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d: string) => (text += d));
        res.on('end', () => {
          const out: Record<string, string> = {};
          for (const [k, v] of Object.entries(res.headers)) out[k] = Array.isArray(v) ? v.join(', ') : String(v);
          ok({ status: res.statusCode ?? 0, url, headers: out, body: text });
        });
      });
      req.on('error', fail);
      req.end(body);
    });
}

async function started(child: ChildProcess, url: string): Promise<void> {
  for (let i = 0; i < 300; i++) {
    if (child.exitCode !== null) throw new Error('server exited');
    try {
      await requester(null)('OPTIONS', url, {}, '');
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error('server did not start');
}

export interface Server {
  name: string;
  collection: string;
  request: Requester;
  /** Stops the server, keeping its store and port, until `resume`. */
  pause(): Promise<void>;
  resume(): Promise<void>;
  stop(): void;
}

/** Runs `command` until stopped; `ready` is an address that answers once it serves. */
async function serve(name: string, command: string, args: string[], dir: string, ready: string, collection: string, request: Requester): Promise<Server> {
  let child: ChildProcess;
  const run = async () => {
    child = spawn(command, args, { stdio: 'ignore' });
    await started(child, ready);
  };
  await run();
  return {
    name,
    collection,
    request,
    pause: () =>
      new Promise<void>((ok) => {
        child.once('exit', () => ok());
        child.kill();
      }),
    resume: run,
    stop: () => (child.kill(), rmSync(dir, { recursive: true, force: true })),
  };
}

export async function radicale(): Promise<Server> {
  const dir = mkdtempSync(join(tmpdir(), 'veloria-radicale-'));
  const port = await freePort();
  writeFileSync(join(dir, 'users'), 'alice:pw\n');
  writeFileSync(
    join(dir, 'config'),
    `[server]\nhosts = 127.0.0.1:${port}\n[auth]\ntype = htpasswd\nhtpasswd_filename = ${join(dir, 'users')}\nhtpasswd_encryption = plain\n` +
      `[storage]\nfilesystem_folder = ${join(dir, 'store')}\n[logging]\nlevel = warning\n`,
  );
  const base = `http://127.0.0.1:${port}`;
  const request = requester('Basic ' + Buffer.from('alice:pw').toString('base64'));
  const server = await serve('radicale', 'radicale', ['--config', join(dir, 'config')], dir, base + '/', `${base}/alice/work/`, request);
  const made = await request('MKCALENDAR', server.collection, {}, '');
  if (made.status !== 201) throw new Error(`MKCALENDAR: ${made.status}`);
  return server;
}

export async function xandikos(): Promise<Server> {
  const dir = mkdtempSync(join(tmpdir(), 'veloria-xandikos-'));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const args = ['-d', dir, '--defaults', '-l', '127.0.0.1', '-p', String(port)];
  return serve('xandikos', 'xandikos', args, dir, base + '/', `${base}/user/calendars/calendar/`, requester(null));
}
