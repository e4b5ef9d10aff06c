// Page-test harness: the built page (web/dist) served on loopback, Debian's Chromium driven by
// playwright-core, and an optional fake host that records every bridge call.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { execSync } from 'node:child_process';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { chromiumFlags } from '../../../tests/chromium.mjs';

const dist = resolve(__dirname, '../../dist');
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

let server: Server | undefined;
let baseUrl = '';
let browser: Browser | undefined;

async function ensureServer(): Promise<string> {
  if (server) return baseUrl;
  if (!existsSync(join(dist, 'index.html'))) execSync('npm run build', { cwd: resolve(dist, '../..'), stdio: 'inherit' });
  server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname));
    const file = join(dist, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dist)) return void res.writeHead(404).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server!.listen(0, '127.0.0.1', ok));
  const addr = server.address();
  baseUrl = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}`;
  return baseUrl;
}

export async function getBrowser(): Promise<Browser> {
  browser ??= await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...chromiumFlags, '--disable-quic'],
  });
  return browser;
}

/** Friday 14 March 2025, 10:20 local time: clear of quarter hours, midnight and month ends. */
const defaultNow = new Date(2025, 2, 14, 10, 20);

export interface OpenOptions {
  /** localStorage contents before the page's script runs (values are stored as given). */
  storage?: Record<string, string>;
  /** Install a fake host; answers maps a command to its result (a function gets the args). */
  host?: { answers?: Record<string, unknown> };
  viewport?: { width: number; height: number };
  locale?: string;
  colorScheme?: 'light' | 'dark';
  reducedMotion?: 'reduce' | 'no-preference';
  /**
   * The page's clock starts at this instant (Playwright clock; it runs on, and timers can be advanced).
   * Without it every page starts at `defaultNow`, so no test sees the machine's date or time.
   */
  now?: Date;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** The commands the page sent to the fake host, in order. */
  hostCalls(): Promise<{ cmd: string; args: Record<string, unknown> }[]>;
  close(): Promise<void>;
}

export async function openApp(opts: OpenOptions = {}): Promise<AppPage> {
  const url = await ensureServer();
  const b = await getBrowser();
  const context = await b.newContext({
    viewport: opts.viewport ?? { width: 1280, height: 800 },
    locale: opts.locale ?? 'en-US',
    colorScheme: opts.colorScheme ?? 'light',
    reducedMotion: opts.reducedMotion ?? 'no-preference',
  });
  await context.addInitScript(
    ({ storage, host }) => {
      if (storage && !sessionStorage.getItem('__seeded')) {
        sessionStorage.setItem('__seeded', '1');
        localStorage.clear();
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v as string);
      }
      if (host) {
        const calls: { cmd: string; args: unknown }[] = [];
        const listeners: Record<string, ((p: unknown) => void)[]> = {};
        const answers = (host as { answers?: Record<string, unknown> }).answers ?? {};
        (window as any).__hostCalls = calls;
        // The event database, in memory: empty and not yet holding the page's old list, so the
        // first load takes over what "cal.events" holds, as in a first start of the app.
        const db: { events: { id: string }[]; migrated: boolean } = { events: [], migrated: false };
        (window as any).__storeEvents = () => JSON.parse(JSON.stringify(db.events));
        const store: Record<string, (a: any) => unknown> = {
          'store.load': () => ({ events: JSON.parse(JSON.stringify(db.events)), unreadable: 0, movedAside: null, migrated: db.migrated }),
          'store.replaceAll': (a) => {
            db.events = JSON.parse(JSON.stringify(a.events));
            if (a.migrated) db.migrated = true;
            return null;
          },
          'store.commit': (a) => {
            db.events = db.events.filter((e) => !a.removed.includes(e.id));
            a.put.forEach((record: { id: string }, i: number) => {
              const copy = JSON.parse(JSON.stringify(record));
              const at = db.events.findIndex((e) => e.id === record.id);
              if (at >= 0) return void (db.events[at] = copy);
              const after = a.after?.[i];
              const next = db.events.findIndex((e) => e.id === after) + 1;
              db.events.splice(after === null ? 0 : next > 0 ? next : db.events.length, 0, copy);
            });
            if (a.migrated) db.migrated = true;
            return null;
          },
        };
        (window as any).__hostEmit = (event: string, payload: unknown) => (listeners[event] ?? []).forEach((h) => h(payload));
        (window as any).__veloriaHost = {
          invoke(cmd: string, args: unknown) {
            calls.push({ cmd, args });
            if (!Object.hasOwn(answers, cmd) && Object.hasOwn(store, cmd)) return Promise.resolve(store[cmd](args));
            if (Object.hasOwn(answers, cmd)) {
              const a = answers[cmd] as any;
              if (a && typeof a === 'object' && 'error' in a) return Promise.reject(new Error(String(a.error)));
              return Promise.resolve(a);
            }
            return Promise.resolve(null);
          },
          listen(event: string, handler: (p: unknown) => void) {
            calls.push({ cmd: 'event.listen', args: { event } });
            (listeners[event] ??= []).push(handler);
            return Promise.resolve(1);
          },
        };
      }
    },
    { storage: opts.storage, host: opts.host },
  );
  const page = await context.newPage();
  await page.clock.install({ time: opts.now ?? defaultNow });
  await page.goto(`${url}/index.html`);
  await page.waitForSelector('#title:not(:empty)');
  return {
    page,
    context,
    hostCalls: () => page.evaluate(() => (window as any).__hostCalls ?? []),
    close: () => context.close(),
  };
}

export async function closeBrowser(): Promise<void> {
  await browser?.close();
  browser = undefined;
  await new Promise<void>((ok) => (server ? server.close(() => ok()) : ok()));
  server = undefined;
}
