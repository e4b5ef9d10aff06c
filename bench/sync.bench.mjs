// Run: node bench/sync.bench.mjs
//
// Two-way sync against a local radicale (Debian's, on 127.0.0.1, fresh store): the initial sync of
// a calendar of 5,000 events, then one change made by another client, then one change made here.
// The 5,000 items are written into radicale's folder before it starts (a client would PUT them one
// by one); the store's backend keeps the list and the sync rows in memory, so the times are the
// network, the server and the page's parsing and planning, not the database.
// Columns: wall time, requests, bytes sent (bodies) and bytes received (bodies).
import { runnerImport } from 'vite';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { Window } from 'happy-dom';

const COUNT = Number(process.env.BENCH_SYNC_EVENTS ?? 5000);
const root = fileURLToPath(new URL('../web/', import.meta.url));
const entry = fileURLToPath(new URL('./sync.entry.ts', import.meta.url));
globalThis.DOMParser = new Window().DOMParser;
const { Syncer, events, loadEvents, setBackend, updateEvent } = (await runnerImport(entry, { root, logLevel: 'error' })).module;

const port = await new Promise((ok) => {
  const s = createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => ok(port));
  });
});
const dir = mkdtempSync(join(tmpdir(), 'veloria-bench-radicale-'));
const pad = (n) => String(n).padStart(2, '0');
const item = (i, summary) =>
  `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:bench-${i}\r\nDTSTAMP:20261214T080000Z\r\n` +
  `DTSTART:2026${pad(1 + (i % 12))}${pad(1 + (i % 28))}T${pad(8 + (i % 10))}0000Z\r\nDTEND:2026${pad(1 + (i % 12))}${pad(1 + (i % 28))}T${pad(9 + (i % 10))}0000Z\r\n` +
  `SUMMARY:${summary}\r\nLOCATION:Room ${i % 40}\r\n${i % 7 === 0 ? 'RRULE:FREQ=WEEKLY;COUNT=10\r\n' : ''}END:VEVENT\r\nEND:VCALENDAR\r\n`;
const folder = join(dir, 'store', 'collection-root', 'alice', 'work');
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, '.Radicale.props'), JSON.stringify({ tag: 'VCALENDAR' }));
for (let i = 0; i < COUNT; i++) writeFileSync(join(folder, `e${i}.ics`), item(i, `Event ${i}`));
writeFileSync(join(dir, 'users'), 'alice:pw\n');
writeFileSync(
  join(dir, 'config'),
  `[server]\nhosts = 127.0.0.1:${port}\n[auth]\ntype = htpasswd\nhtpasswd_filename = ${join(dir, 'users')}\nhtpasswd_encryption = plain\n` +
    `[storage]\nfilesystem_folder = ${join(dir, 'store')}\n[logging]\nlevel = warning\n`,
);
const radicale = spawn('radicale', ['--config', join(dir, 'config')], { stdio: 'ignore' });

const counted = { requests: 0, sent: 0, received: 0, waited: 0 };
const auth = 'Basic ' + Buffer.from('alice:pw').toString('base64');
function request(method, url, headers, body) {
  const t0 = performance.now();
  return new Promise((ok, fail) => {
    const req = httpRequest(url, { method, headers: { ...headers, Authorization: auth } }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => {
        const text = Buffer.concat(chunks);
        counted.requests++;
        counted.waited += performance.now() - t0;
        counted.sent += Buffer.byteLength(body);
        counted.received += text.length;
        const out = {};
        for (const [k, v] of Object.entries(res.headers)) out[k] = Array.isArray(v) ? v.join(', ') : String(v);
        ok({ status: res.statusCode, url, headers: out, body: text.toString('utf8') });
      });
    });
    req.on('error', fail);
    req.end(body);
  });
}

try {
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      await request('OPTIONS', base + '/', {}, '');
      break;
    } catch (err) {
      if (i > 300) throw err;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const collection = `${base}/alice/work/`;
  let list = [];
  const rows = new Map();
  const copy = (v) => JSON.parse(JSON.stringify(v));
  setBackend({
    load: async () => copy(list),
    async commit(_put, _removed, all, options) {
      list = copy([...all]);
      for (const r of options?.sync?.put ?? []) rows.set(r.key, copy(r));
      for (const k of options?.sync?.removed ?? []) rows.delete(k);
    },
    async replaceAll(all) {
      list = copy([...all]);
    },
  });
  await loadEvents();
  const cal = { id: `bench:${collection}`, account: 'bench', href: collection };
  const syncer = new Syncer({ request: (_a, m, u, h, b) => request(m, u, h, b), loadRows: async () => copy([...rows.values()]) });

  const table = [];
  async function measure(what, fn) {
    Object.assign(counted, { requests: 0, sent: 0, received: 0, waited: 0 });
    const t0 = performance.now();
    const result = await fn();
    const ms = performance.now() - t0;
    table.push({ what, ms, ...counted, result });
  }
  // Radicale parses the files written behind its back at the first listing; a server whose items
  // came by PUT has done that already. Shown apart, not counted as the client's.
  await measure(`(server's first read of its ${COUNT} files: one PROPFIND by another client)`, async () => {
    await request('PROPFIND', collection, { Depth: '1', 'Content-Type': 'application/xml' }, '<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>');
    return { pulled: '-', pushed: '-' };
  });
  await measure(`initial sync, ${COUNT} events`, () => syncer.sync(cal));
  if (events.length < COUNT) throw new Error(`only ${events.length} events arrived`);
  await measure('nothing changed', () => syncer.sync(cal));
  await request('PUT', `${collection}e17.ics`, { 'Content-Type': 'text/calendar' }, item(17, 'Changed by another client'));
  await measure('one change by another client', () => syncer.sync(cal));
  const mine = events.find((e) => e.uid === 'bench-42');
  await updateEvent(mine.id, { title: 'Changed here' });
  await measure('one change made here', () => syncer.sync(cal));

  console.log(`Sync with radicale ${'(local, 127.0.0.1)'}: ${COUNT} events`);
  console.log('| step | time (ms) | of which waiting for the server (ms) | requests | sent (bytes) | received (bytes) | pulled / pushed |');
  console.log('|---|---:|---:|---:|---:|---:|---|');
  for (const r of table)
    console.log(`| ${r.what} | ${r.ms.toFixed(0)} | ${r.waited.toFixed(0)} | ${r.requests} | ${r.sent.toLocaleString('en-US')} | ${r.received.toLocaleString('en-US')} | ${r.result.pulled} / ${r.result.pushed} |`);
} finally {
  radicale.kill();
  rmSync(dir, { recursive: true, force: true });
}
