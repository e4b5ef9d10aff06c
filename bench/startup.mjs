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
//   PSS      after 5 s of idling, the sum of Pss in /proc/<pid>/smaps_rollup over every process of
//            the program (its process tree, plus any process whose command line names its profile)
import { spawn } from 'node:child_process';
import { chmodSync, createReadStream, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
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
  const result = { mappedMs: NaN, paintedMs: NaN, pssMiB: NaN, processes: 0 };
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
    result.pssMiB = [...pids].reduce((sum, p) => sum + pssKiB(p), 0) / 1024;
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
