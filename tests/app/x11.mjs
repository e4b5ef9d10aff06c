// X11 and /proc helpers shared by the app tests and the start-up benchmark.
// Plain JavaScript so that bench/run.mjs can import it without a TypeScript loader.
import { execFile, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** stdout of a command, or null when it fails. */
export async function output(cmd, args, env = process.env) {
  try {
    const { stdout } = await run(cmd, args, { env, encoding: 'utf8', maxBuffer: 64 << 20 });
    return stdout;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------- windows

/** Ids of the top-level windows whose title is exactly `title` (mapped or not). */
export async function windowsNamed(title, { visibleOnly = false } = {}) {
  const args = ['search'];
  if (visibleOnly) args.push('--onlyvisible');
  args.push('--name', `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  const out = await output('xdotool', args);
  return out ? out.split('\n').filter(Boolean).map(Number) : [];
}

/** Geometry and map state of one window, as xwininfo reports them (absolute position). */
export async function windowInfo(id) {
  const out = await output('xwininfo', ['-id', String(id)]);
  if (!out) return null;
  const num = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1]);
  return {
    id,
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapState: out.match(/Map State:\s+(\w+)/)?.[1] ?? 'unknown',
  };
}

/** The window's WM_NORMAL_HINTS minimum size, or null when it sets none. */
export async function minimumSize(id) {
  const out = await output('xprop', ['-id', String(id), 'WM_NORMAL_HINTS']);
  const m = out?.match(/minimum size:\s+(\d+) by (\d+)/);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
}

/** Atoms of the window's _NET_WM_STATE (set by the window manager or by the client before mapping). */
export async function netWmState(id) {
  const out = await output('xprop', ['-id', String(id), '_NET_WM_STATE']);
  return out?.match(/_NET_WM_STATE_\w+/g) ?? [];
}

export async function windowPid(id) {
  const out = await output('xdotool', ['getwindowpid', String(id)]);
  return out ? Number(out.trim()) : null;
}

/**
 * The top-level X window of `pid` titled `title`, once it exists (mapped or not). GTK's hidden
 * 10 x 10 client-leader window carries the application name as its title too; it is skipped.
 */
export async function waitForWindowOf(pid, title, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    for (const id of await windowsNamed(title)) {
      if ((await windowPid(id)) !== pid) continue;
      const info = await windowInfo(id);
      if (info && !(info.width === 10 && info.height === 10 && info.mapState === 'IsUnMapped')) return id;
    }
    await sleep(50);
  }
  return null;
}

/**
 * Records the root window's substructure events (create, configure, map, unmap, reparent,
 * destroy of every top-level window) through `xev`, each with the time it reached us. This is
 * the event stream itself, not a poll, so no state a window passes through is missed.
 */
export function watchRoot(env = process.env) {
  const proc = spawn('stdbuf', ['-oL', 'xev', '-root', '-event', 'substructure', '-event', 'property'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const events = [];
  let buffer = '';
  let block = [];
  // xev says nothing until an event comes: poke the root with a property until one does.
  let listening = false;
  const ready = (async () => {
    proc.stdout.once('data', () => (listening = true));
    for (let i = 0; i < 200 && !listening; i++) {
      await output('xprop', ['-root', '-f', '_VELORIA_PROBE', '8s', '-set', '_VELORIA_PROBE', String(i)], env);
      await sleep(25);
    }
  })();
  const flush = (at) => {
    if (!block.length) return;
    const text = block.join(' ');
    block = [];
    const type = text.match(/^(\w+) event/)?.[1];
    if (!type) return;
    // The first "window" is the one the event was reported on (the root); the second is the subject.
    const ids = [...text.matchAll(/window (0x[0-9a-f]+)/g)].map((m) => Number.parseInt(m[1], 16));
    const geo = text.match(/\((-?\d+),(-?\d+)\), width (\d+), height (\d+)/);
    const parent = text.match(/parent (0x[0-9a-f]+)/);
    events.push({
      type,
      window: ids[1] ?? ids[0],
      parent: parent ? Number.parseInt(parent[1], 16) : undefined,
      ...(geo ? { x: Number(geo[1]), y: Number(geo[2]), width: Number(geo[3]), height: Number(geo[4]) } : {}),
      at: at,
    });
  };
  proc.stdout.setEncoding('utf8');
  proc.stdout.on('data', (chunk) => {
    const at = performance.now();
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).trim();
      buffer = buffer.slice(nl + 1);
      if (line === '') {
        flush(at);
        continue;
      }
      block.push(line);
      // Every line of an event but its last ends with a comma.
      if (!line.endsWith(',')) flush(at);
    }
  });
  return {
    events,
    ready,
    /** Resolves with the first event matching `test`, waiting for it if needed. */
    async waitFor(test, timeoutMs = 20000) {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        const hit = events.find(test);
        if (hit) return hit;
        await sleep(5);
      }
      return null;
    },
    stop() {
      if (proc.exitCode === null) proc.kill('SIGKILL');
    },
  };
}

/**
 * The window's pixels as 0xRRGGBB numbers, read with ImageMagick's `import` as raw RGB.
 * Returns null when the window cannot be read (not mapped yet, gone).
 */
export async function windowPixels(id) {
  const info = await windowInfo(id);
  if (!info || info.mapState !== 'IsViewable') return null;
  let buf;
  try {
    const { stdout } = await run('import', ['-silent', '-window', String(id), '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 64 << 20 });
    buf = stdout;
  } catch {
    return null;
  }
  const { width, height } = info;
  if (buf.length !== width * height * 3) return null;
  const pixels = new Uint32Array(width * height);
  for (let i = 0, o = 0; i < pixels.length; i++, o += 3) pixels[i] = (buf[o] << 16) | (buf[o + 1] << 8) | buf[o + 2];
  return { width, height, pixels };
}

/**
 * How many different colours the window shows from `fromY` (a fraction of its height) down, on a
 * grid of every `step`-th pixel: a blank, unpainted window shows one or two.
 */
export async function windowColourCount(id, { fromY = 0, step = 1 } = {}) {
  const image = await windowPixels(id);
  if (!image) return 0;
  const seen = new Set();
  for (let y = Math.floor(image.height * fromY); y < image.height; y += step) {
    for (let x = 0; x < image.width; x += step) seen.add(image.pixels[y * image.width + x]);
  }
  return seen.size;
}

// ---------------------------------------------------------------- processes

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return { pid, comm: text.slice(text.indexOf('(') + 1, close), state: fields[0], ppid: Number(fields[1]) };
  } catch {
    return null;
  }
}

export function processInfo(pid) {
  return stat(pid);
}

/** True while the process exists and is not a zombie. */
export function alive(pid) {
  const s = stat(pid);
  return s !== null && s.state !== 'Z' && s.state !== 'X';
}

/** `pid` and every process below it, parents before children. */
export function processTree(pid) {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(Number(name));
    if (s) all.push(s);
  }
  const tree = [];
  const root = all.find((s) => s.pid === pid);
  if (!root) return tree;
  const queue = [root];
  while (queue.length) {
    const s = queue.shift();
    tree.push(s);
    for (const child of all) if (child.ppid === s.pid) queue.push(child);
  }
  return tree;
}

/** Sends `signal` to `pid` and all its descendants at once (the list is taken first). */
export function signalTree(pid, signal) {
  for (const { pid: p } of processTree(pid)) {
    try {
      process.kill(p, signal);
    } catch {
      /* already gone */
    }
  }
}

/** Proportional set size of one process in KiB (0 when it is gone or unreadable). */
export function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export async function waitUntil(test, timeoutMs, stepMs = 20) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await test()) return true;
    if (Date.now() >= end) return false;
    await sleep(stepMs);
  }
}
