// Start-up time and idle memory of a desktop program showing the calendar page, measured from
// outside on the X display. Used by bench/run.mjs for our app and for a Chromium app window.
//
// Method:
//   t0       just before spawn() of the program (fresh profile, so every run is a first run)
//   mapped   the X server's MapNotify of the program's top-level window (xev on the root window's
//            substructure; the window is the program's by _NET_WM_PID and at least 300 px wide)
//   painted  the first capture of that window (ImageMagick import, polled back to back) showing the rendered
//            calendar: at least 8 colours on a 4-px grid over the lower 70 % of the window, where
//            a blank or frame-only window has one or two
//   memory   after 5 s of idling, over every process of the program (its process tree, plus any
//            process whose command line names its profile): the sum of Pss and of Rss in
//            /proc/<pid>/smaps_rollup, and the number of distinct physical pages mapped, from the
//            page frame numbers in /proc/<pid>/pagemap (needs root). PSS splits each shared page
//            between every process on the machine that maps it, so it moves with whatever else
//            runs; RSS counts a page once per process of the program; distinct pages count each
//            page of the program once, whoever else maps it.
import { spawn } from 'node:child_process';
import { chmodSync, closeSync, createReadStream, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { alive, processTree, pssKiB, signalTree, sleep, waitUntil, watchRoot, windowColourCount, windowPid } from '../tests/app/x11.mjs';
import { chromiumFlags } from '../tests/chromium.mjs';

/** HOME and XDG directories of a first run. */
export function freshProfile() {
  const root = mkdtempSync(join(tmpdir(), 'veloria-bench-'));
  for (const d of ['home', 'data', 'cache', 'config', 'runtime']) mkdirSync(join(root, d));
  chmodSync(join(root, 'runtime'), 0o700);
  return {
    root,
    env: {
      ...process.env,
      HOME: join(root, 'home'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_RUNTIME_DIR: join(root, 'runtime'),
      LANG: 'C.UTF-8',
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

/** The built page over plain HTTP on 127.0.0.1, for the browser. */
export async function serveStatic(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, path === '/' ? 'index.html' : path);
    try {
      if (!file.startsWith(dir) || !statSync(file).isFile()) throw new Error('not found');
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
      createReadStream(file).pipe(res);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}

/** Flags of DESIGN.md section 5 (minus headless), an app window at the app's default size. */
export function chromiumArgs(url, profileDir) {
  return [
    ...chromiumFlags,
    '--no-default-browser-check',
    '--password-store=basic',
    `--user-data-dir=${profileDir}`,
    '--window-size=1200,800',
    `--app=${url}`,
  ];
}

function processesNaming(text) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) pids.push(Number(name));
    } catch {
      /* gone */
    }
  }
  return pids;
}

function rssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Rss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/** Adds the page frame number of every present page of `pid` to `frames`; false without access. */
function addPhysicalPages(pid, frames) {
  let fd;
  try {
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return false;
  }
  const page = 4096;
  const buf = Buffer.alloc(8 * 16384);
  let readable = false;
  try {
    // Only areas with resident pages: the JavaScript heap reserves tens of GiB it never touches.
    const areas = [];
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const range = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
      if (range) areas.push({ first: parseInt(range[1], 16) / page, end: parseInt(range[2], 16) / page, rss: 0 });
      else if (line.startsWith('Rss:')) areas[areas.length - 1].rss = parseInt(line.slice(4), 10);
    }
    for (const { first, end } of areas.filter((a) => a.rss > 0)) {
      for (let at = first; at < end; at += 16384) {
        const n = Math.min(16384, end - at);
        const got = readSync(fd, buf, 0, n * 8, at * 8);
        for (let i = 0; i + 8 <= got; i += 8) {
          const hi = buf.readUInt32LE(i + 4);
          if (!(hi & 0x80000000)) continue; // not present (swapped out or never touched)
          const frame = (hi & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i);
          if (frame) readable = true; // without root every frame number reads as 0
          frames.add(frame);
        }
      }
    }
  } catch {
    /* the process ended */
  } finally {
    closeSync(fd);
  }
  return readable;
}

/** Memory of a set of processes: PSS, RSS (MiB) and distinct physical pages (NaN without root). */
export function memoryOf(pids) {
  const frames = new Set();
  let readable = true;
  for (const p of pids) readable = addPhysicalPages(p, frames) && readable;
  const sum = (f) => [...pids].reduce((total, p) => total + f(p), 0) / 1024;
  return { pssMiB: sum(pssKiB), rssMiB: sum(rssKiB), pages: readable ? frames.size : NaN };
}

/** The 1-, 5- and 15-minute load averages. */
export const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).map(Number);

/**
 * One launch: spawn, wait for the window to be mapped and painted, idle, read PSS, stop.
 * `profileMark` is a text found in the command line of every process of the program (for
 * helpers that leave its process tree); optional.
 */
export async function measureLaunch({ command, args = [], env, profileMark, idleMs = 5000, timeoutMs = 30000 }) {
  const watch = watchRoot(env);
  await watch.ready;
  const t0 = performance.now();
  const proc = spawn(command, args, { env, stdio: 'ignore', detached: true });
  const result = { mappedMs: NaN, paintedMs: NaN, pssMiB: NaN, rssMiB: NaN, pages: NaN, processes: 0, load: loadAverage()[0] };
  const checked = new Set();
  let window = null;
  try {
    const sizes = new Map();
    const deadline = Date.now() + timeoutMs;
    while (window === null && Date.now() < deadline) {
      for (const e of watch.events) {
        if (e.width !== undefined) sizes.set(e.window, e.width);
        if (e.type !== 'MapNotify' || checked.has(e)) continue;
        checked.add(e);
        if ((sizes.get(e.window) ?? 0) < 300) continue;
        if ((await windowPid(e.window)) !== proc.pid) continue;
        window = e.window;
        result.mappedMs = e.at - t0;
        break;
      }
      if (window === null) await sleep(2);
    }
    if (window === null) throw new Error(`${command}: no window within ${timeoutMs} ms`);
    while (Date.now() < deadline) {
      if ((await windowColourCount(window, { fromY: 0.3, step: 4 })) >= 8) {
        result.paintedMs = performance.now() - t0;
        break;
      }
    }
    await sleep(idleMs);
    const pids = new Set(processTree(proc.pid).map((p) => p.pid));
    if (profileMark) for (const p of processesNaming(profileMark)) pids.add(p);
    result.processes = pids.size;
    Object.assign(result, memoryOf(pids));
  } finally {
    watch.stop();
    const pids = processTree(proc.pid).map((p) => p.pid);
    if (profileMark) pids.push(...processesNaming(profileMark));
    signalTree(proc.pid, 'SIGTERM');
    await waitUntil(() => pids.every((p) => !alive(p)), 5000, 20);
    for (const p of pids) if (alive(p)) process.kill(p, 'SIGKILL');
    await waitUntil(() => pids.every((p) => !alive(p)), 5000, 20);
  }
  return result;
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
