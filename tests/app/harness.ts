// The real app under test: the test build of the host driven through WebKitWebDriver, and the
// shipped binary started directly, each on a profile of its own under the current X display.
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import { afterEach, beforeAll } from 'vitest';
import { alive, output, processTree, signalTree, sleep, waitForWindowOf, waitUntil, windowInfo } from './x11.mjs';

const { Builder, By, Key } = webdriver;
export { By, Key };
export type Driver = webdriver.WebDriver;

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.VELORIA_BUILD_DIR ?? join(repoRoot, 'build');
export const testHostBinary = join(buildDir, 'veloria-calendar-testhost');
export const shippedBinary = join(buildDir, 'veloria-calendar');
export const driverBinary = '/usr/bin/WebKitWebDriver';
/** The name the test host gives its automation sessions; WebDriver's browserName must match it. */
export const browserName = 'veloria-calendar';
export const appTitle = 'Veloria Calendar';
export const shotDir = join(repoRoot, 'build', 'test-results', 'app-shots');

/** WebKitWebDriver is the one thing whose absence skips the layer; everything else must be there. */
export const driverMissing = existsSync(driverBinary)
  ? ''
  : `app tests skipped: ${driverBinary} is missing (Debian package webkit2gtk-driver)`;
if (driverMissing) console.warn(driverMissing);

// ---------------------------------------------------------------- cleanup

/** Process groups we started; killed when a test forgets or fails, and at exit. */
const started = new Set<number>();

// A test run that was itself killed cannot clean up; the next one ends what it left, by the
// process ids it wrote down (only if they still run one of the programs started here).
// One ledger per display, so two test runs on separate displays never touch each other.
const ledger = join(tmpdir(), `veloria-app-tests${(process.env.DISPLAY ?? '').replace(/\W/g, '-')}.pids`);
const ledgerPrograms = /^(WebKitWebDriver|veloria-calenda|Xvfb|dbus-daemon|openbox)$/;

function writeLedger(): void {
  try {
    if (started.size) writeFileSync(ledger, [...started].join('\n'));
    else rmSync(ledger, { force: true });
  } catch {
    /* best effort */
  }
}

function endLeftovers(): void {
  if (!existsSync(ledger)) return;
  for (const line of readFileSync(ledger, 'utf8').split('\n')) {
    const pid = Number(line);
    if (!pid || pid === process.pid) continue;
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (ledgerPrograms.test(comm)) killGroup(pid);
    } catch {
      /* gone already */
    }
  }
  rmSync(ledger, { force: true });
}

function track(child: ChildProcess): void {
  if (child.pid) started.add(child.pid);
  writeLedger();
  child.once('exit', () => {
    if (child.pid) started.delete(child.pid);
    writeLedger();
  });
}

function killGroup(pid: number): void {
  signalTree(pid, 'SIGKILL');
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    /* group already gone */
  }
  started.delete(pid);
}

/** Kills everything this harness started for a test that is still running. */
export function killStarted(): void {
  for (const pid of [...started]) if (!sessionProcesses.has(pid)) killGroup(pid);
  writeLedger();
}

/** The display and bus the harness started itself; they live until the test process ends. */
const sessionProcesses = new Set<number>();

function endAll(): void {
  for (const pid of [...started]) killGroup(pid);
  writeLedger();
}
process.on('exit', endAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
  process.once(signal, () => {
    endAll();
    process.exit(1);
  });
}
endLeftovers();

// ---------------------------------------------------------------- display and bus

/**
 * The app tests run under `xvfb-run ... dbus-run-session`. Run by hand without them, the harness
 * starts its own Xvfb and session bus, so a bare `npx vitest run --project app` also works.
 */
export async function ensureSession(): Promise<void> {
  if (!process.env.DISPLAY) {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      detached: true,
    });
    track(xvfb);
    sessionProcesses.add(xvfb.pid!);
    const display = await new Promise<string>((ok, fail) => {
      xvfb.stdout!.once('data', (d) => ok(String(d).trim()));
      xvfb.once('exit', () => fail(new Error('Xvfb did not start')));
    });
    process.env.DISPLAY = `:${display}`;
  }
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      detached: true,
    });
    track(bus);
    sessionProcesses.add(bus.pid!);
    process.env.DBUS_SESSION_BUS_ADDRESS = await new Promise<string>((ok, fail) => {
      bus.stdout!.once('data', (d) => ok(String(d).trim()));
      bus.once('exit', () => fail(new Error('dbus-daemon did not start')));
    });
  }
}

// ---------------------------------------------------------------- profile

/** A user of its own: HOME and the XDG directories, so every test starts on a first run. */
export class Profile {
  readonly root: string;
  /** Extra environment for every process started on this profile (the dialog seam's files, ...). */
  extraEnv: Record<string, string> = {};

  constructor() {
    this.root = mkdtempSync(join(tmpdir(), 'veloria-app-'));
    for (const d of ['home', 'data', 'cache', 'config', 'runtime']) mkdirSync(join(this.root, d));
    chmodSync(join(this.root, 'runtime'), 0o700);
  }

  env(): NodeJS.ProcessEnv {
    return {
      ...process.env,
      HOME: join(this.root, 'home'),
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_RUNTIME_DIR: join(this.root, 'runtime'),
      // "auto" language resolves to English; the accessibility bus only slows every start.
      LANG: 'C.UTF-8',
      LANGUAGE: '',
      LC_ALL: '',
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
      ...this.extraEnv,
    };
  }

  /** The web view's profile directory, fixed by the application identifier. */
  get dataDir(): string {
    return join(this.root, 'data', 'io.veloria.Calendar');
  }

  file(name: string): string {
    return join(this.root, name);
  }

  remove(): void {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------- WebDriver sessions

/** A loopback port nobody listens on at this moment. */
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

async function driverReady(port: number, timeoutMs: number): Promise<boolean> {
  return waitUntil(async () => {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      return r.ok;
    } catch {
      return false;
    }
  }, timeoutMs, 50);
}

export interface StartOptions {
  /** Wait until the page has shown the window (default true). */
  waitShown?: boolean;
  /**
   * The page's clock reads this instant when the test host starts and runs on from there
   * (a Date, or a local date-time such as "2031-03-05T10:20"). Without it the page has the machine's clock.
   */
  now?: Date | string;
}

/** The environment that starts the test host's page clock at `now`. */
export function clockEnv(now: Date | string): Record<string, string> {
  return { VELORIA_TEST_NOW: typeof now === 'string' ? now : String(now.getTime()) };
}

/** How long a new WebDriver session (the test host started and answering) may take. */
const SESSION_MS = 60_000;

/** One run of the test host, driven through its own WebKitWebDriver. */
export class AppSession {
  private constructor(
    readonly profile: Profile,
    readonly driver: Driver,
    private readonly driverProc: ChildProcess,
    readonly pid: number,
    readonly stderr: string[],
  ) {}

  static async start(profile: Profile, { waitShown = true, now }: StartOptions = {}): Promise<AppSession> {
    if (!existsSync(testHostBinary)) throw new Error(`test host not built: ${testHostBinary} (run: bash scripts/dev.sh build)`);
    const port = await freePort();
    const stderr: string[] = [];
    // The driver starts the test host with its own environment.
    const env = { ...profile.env(), ...(now === undefined ? {} : clockEnv(now)) };
    const proc = spawn(driverBinary, [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    track(proc);
    proc.stderr!.setEncoding('utf8');
    proc.stderr!.on('data', (d: string) => stderr.push(d));
    try {
      if (!(await driverReady(port, 15000))) throw new Error('WebKitWebDriver did not answer');
      const starting = new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName,
          'webkitgtk:browserOptions': { binary: testHostBinary, args: ['--automation'] },
        })
        .build();
      // A session that never comes up fails here, saying which processes were running, rather
      // than holding the test until its own time runs out.
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<never>((_, fail) => {
        timer = setTimeout(() => {
          const running = processTree(proc.pid!).map((p) => `${p.pid} ${p.comm}`).join(', ');
          fail(new Error(`no WebDriver session within ${SESSION_MS / 1000} s; running under the driver: ${running || 'nothing'}`));
        }, SESSION_MS);
      });
      starting.catch(() => undefined); // once too late, its own failure is nobody's
      const driver = await Promise.race([starting, late]).finally(() => clearTimeout(timer));
      const app = processTree(proc.pid!).find((p) => p.comm.startsWith('veloria'));
      if (!app) throw new Error('the test host process was not found under WebKitWebDriver');
      const session = new AppSession(profile, driver, proc, app.pid, stderr);
      if (waitShown) await session.waitShown();
      return session;
    } catch (err) {
      killGroup(proc.pid!);
      throw new Error(`${(err as Error).message}\n${stderr.join('')}`);
    }
  }

  /** Runs a function body in the page and returns its result. */
  exec<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.driver.executeScript(script, ...args) as Promise<T>;
  }

  /** Runs an async function body (it may await) in the page and returns what it resolves to. */
  async execAsync<T = unknown>(body: string, ...args: unknown[]): Promise<T> {
    const result = (await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async (...args) => { ${body} })(...args).then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`,
      ...args,
    )) as { ok?: T; error?: string };
    if (result.error !== undefined) throw new Error(result.error);
    return result.ok as T;
  }

  /** Calls a host command the way the page does; rejects with the host's message. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.execAsync<T>('return await window.__veloriaHost.invoke(args[0], args[1]);', cmd, args);
  }

  /** Waits until `expression` (evaluated in the page) is truthy; returns its last value. */
  async waitFor<T = unknown>(expression: string, timeoutMs = 10000, what = expression): Promise<T> {
    let value: T | undefined;
    const ok = await waitUntil(async () => {
      value = await this.exec<T>(`return (${expression});`);
      return Boolean(value);
    }, timeoutMs, 50);
    if (!ok) throw new Error(`timed out waiting for: ${what}`);
    return value as T;
  }

  /** The page has booted, shown its window and rendered its frame. */
  /**
   * Reloads the page and waits for the new document to show. The old document is marked first:
   * the driver's reload can return while the old one still answers, and a find in the new one
   * before its script has built the frame finds nothing.
   */
  async reload(timeoutMs = 20000): Promise<void> {
    await this.exec(`window.__veloriaOldDocument = true`);
    await this.driver.navigate().refresh();
    await this.waitFor(`!window.__veloriaOldDocument`, timeoutMs, 'the reloaded page');
    await this.waitShown(timeoutMs);
  }

  async waitShown(timeoutMs = 20000): Promise<void> {
    await this.waitFor(
      `document.visibilityState === 'visible' && document.getElementById('title')?.textContent !== ''`,
      timeoutMs,
      'the page to show its window',
    );
  }

  /** The X window of this run (the test host's only top-level titled "Veloria Calendar"). */
  async xWindow(): Promise<number> {
    const id = await waitForWindowOf(this.pid, appTitle);
    if (id === null) throw new Error('no X window of the app');
    return id;
  }

  /** Every key of the page's local storage with its text. */
  storage(): Promise<Record<string, string>> {
    return this.exec(`const o = {}; for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); o[k] = localStorage.getItem(k); } return o;`);
  }

  async storedJson<T = unknown>(key: string): Promise<T | null> {
    const text = await this.exec<string | null>('return localStorage.getItem(arguments[0]);', key);
    return text === null ? null : (JSON.parse(text) as T);
  }

  /**
   * A PNG of the window as the X server shows it, kept under build/test-results/app-shots for a
   * person to look at. (WebDriver's own screenshot command hangs now and then with WebKitWebDriver.)
   */
  async screenshot(name: string): Promise<string> {
    return captureWindow(await this.xWindow(), name);
  }

  /** Texts of the toasts on screen now. */
  toasts(): Promise<string[]> {
    return this.exec(`return [...document.querySelectorAll('#toasts .toast:not(.out) span')].map((s) => s.textContent);`);
  }

  /** Clicks the action button of the toast whose message is `message`. */
  async clickToastAction(message: string): Promise<void> {
    const buttons = await this.driver.findElements(By.css('#toasts .toast:not(.out)'));
    for (const toast of buttons) {
      if ((await toast.findElement(By.css('span')).getText()) === message) {
        await toast.findElement(By.css('button')).click();
        return;
      }
    }
    throw new Error(`no toast "${message}"`);
  }

  /**
   * A drag with the real X pointer (XTEST through xdotool) between two points given in the
   * page's coordinates: press, move in steps, release, as a hand on a mouse does. The release
   * waits until the page has seen the drag over the end point, however slow the machine.
   */
  async dragWithPointer(from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
    const info = await windowInfo(await this.xWindow());
    if (!info) throw new Error('no window to drag in');
    const at = (p: { x: number; y: number }) => [String(Math.round(info.x + p.x)), String(Math.round(info.y + p.y))];
    await this.exec(`window.__dragOver = null;
      if (!window.__dragOverSeen) {
        window.__dragOverSeen = true;
        document.addEventListener('dragover', (e) => { window.__dragOver = [e.clientX, e.clientY]; }, true);
      }`);
    await output('xdotool', ['mousemove', ...at(from)]);
    await sleep(80);
    await output('xdotool', ['mousedown', '1']);
    await sleep(80);
    const steps = 10;
    for (let i = 1; i <= steps; i++) {
      await output('xdotool', ['mousemove', ...at({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps })]);
      await sleep(30);
    }
    const [x, y] = [Math.round(to.x), Math.round(to.y)];
    await this.waitFor(`window.__dragOver && Math.abs(window.__dragOver[0] - ${x}) <= 1 && Math.abs(window.__dragOver[1] - ${y}) <= 1`, 10000, `the drag to reach ${x}, ${y}`);
    await output('xdotool', ['mouseup', '1']);
  }

  async pressKeys(...keys: string[]): Promise<void> {
    await this.driver.actions().sendKeys(...keys).perform();
  }

  /**
   * Ends the run the way a user does: the window is closed, the app exits by itself
   * (so the web view's storage is committed as on every normal exit), then the driver goes.
   */
  async quit(): Promise<void> {
    // The web view's network process outlives the host by a few tens of milliseconds while it
    // commits storage; it shares the driver's process group, so the group is only killed after.
    const tree = processTree(this.pid).map((p) => p.pid);
    try {
      await this.driver.close();
    } catch {
      /* the window may already be gone */
    }
    const exited = await waitUntil(() => tree.every((p) => !alive(p)), 10000, 20);
    try {
      await this.driver.quit();
    } catch {
      /* the session ended with its window */
    }
    killGroup(this.driverProc.pid!);
    if (!exited) throw new Error('the app did not exit after its window was closed');
  }

  /** Kills the whole process tree of the app (host, web and network process) at once. */
  killHard(): void {
    signalTree(this.pid, 'SIGKILL');
  }

  /** After the app is gone by other means (killed, closed by the window manager): end the driver. */
  async dispose(tree = processTree(this.pid).map((p) => p.pid)): Promise<void> {
    await waitUntil(() => tree.every((p) => !alive(p)), 10000, 20);
    try {
      await this.driver.quit();
    } catch {
      /* nothing left to quit */
    }
    killGroup(this.driverProc.pid!);
  }
}

export async function captureWindow(window: number, name: string): Promise<string> {
  mkdirSync(shotDir, { recursive: true });
  const file = join(shotDir, `${name}.png`);
  if ((await output('import', ['-window', String(window), file])) === null) throw new Error(`could not capture window ${window}`);
  return file;
}

// ---------------------------------------------------------------- the shipped binary

/** The shipped program started as a user starts it: no options, no automation. */
export class ShippedApp {
  private constructor(
    readonly proc: ChildProcess,
    readonly stderr: string[],
  ) {}

  get pid(): number {
    return this.proc.pid!;
  }

  static start(profile: Profile): ShippedApp {
    if (!existsSync(shippedBinary)) throw new Error(`app not built: ${shippedBinary} (run: bash scripts/dev.sh build)`);
    const stderr: string[] = [];
    const proc = spawn(shippedBinary, [], { env: profile.env(), stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    track(proc);
    proc.stderr!.setEncoding('utf8');
    proc.stderr!.on('data', (d: string) => stderr.push(d));
    return new ShippedApp(proc, stderr);
  }

  /** The app's X window once the page has shown it. */
  async shownWindow(timeoutMs = 20000): Promise<number> {
    const id = await waitForWindowOf(this.pid, appTitle, timeoutMs);
    if (id === null) throw new Error(`the app made no window\n${this.stderr.join('')}`);
    const shown = await waitUntil(async () => (await windowInfo(id))?.mapState === 'IsViewable', timeoutMs, 20);
    if (!shown) throw new Error('the app window was never shown');
    return id;
  }

  /** Resolves with the exit code (or signal name) once the process has ended. */
  exited(timeoutMs = 10000): Promise<number | string | null> {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return Promise.resolve(this.proc.exitCode ?? this.proc.signalCode);
    return new Promise((ok) => {
      const timer = setTimeout(() => ok(null), timeoutMs);
      this.proc.once('exit', (code, signal) => {
        clearTimeout(timer);
        ok(code ?? signal);
      });
    });
  }

  killHard(): void {
    signalTree(this.pid, 'SIGKILL');
  }

  /** The app and the processes it started, as they are now. */
  tree(): number[] {
    return processTree(this.pid).map((p) => p.pid);
  }
}

/** Waits until every one of `pids` has ended (its storage commits included). */
export function allEnded(pids: number[], timeoutMs = 10000): Promise<boolean> {
  return waitUntil(() => pids.every((p) => !alive(p)), timeoutMs, 20);
}

// ---------------------------------------------------------------- helpers started per test

/** A window manager on the test display, for the tests that need one (maximize, focus, close). */
export async function startWindowManager(): Promise<{ stop(): Promise<void> }> {
  // A check property left by an earlier manager would pass for this one before it runs.
  await output('xprop', ['-root', '-remove', '_NET_SUPPORTING_WM_CHECK']);
  const proc = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', detached: true });
  track(proc);
  const ended = new Promise<void>((ok) => proc.once('exit', () => ok()));
  const ok = await waitUntil(async () => {
    const out = await output('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
    return out !== null && /window id/.test(out);
  }, 10000, 50);
  if (!ok) {
    killGroup(proc.pid!);
    throw new Error('openbox did not start');
  }
  return {
    // A manager that is still dying swallows the next window's map request: wait until it is gone.
    async stop() {
      killGroup(proc.pid!);
      await ended;
      await output('xprop', ['-root', '-remove', '_NET_SUPPORTING_WM_CHECK']);
    },
  };
}

/** A dialog seam for one profile: answers to give, and the log of what was asked. */
export function dialogSeam(profile: Profile, answers: string[]): { log(): Record<string, unknown>[] } {
  const answerFile = profile.file('dialog-answers.txt');
  const logFile = profile.file('dialog-log.jsonl');
  writeFileSync(answerFile, answers.map((a) => a + '\n').join(''));
  profile.extraEnv.VELORIA_TEST_DIALOG_ANSWERS = answerFile;
  profile.extraEnv.VELORIA_TEST_DIALOG_LOG = logFile;
  return {
    log: () =>
      existsSync(logFile)
        ? readFileSync(logFile, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((l) => JSON.parse(l))
        : [],
  };
}

export { sleep };

/**
 * For a describe block: the WebDriver session for its tests, and a maker of fresh profiles that are
 * removed after each test together with every process the test started.
 */
export function freshProfiles(): () => Profile {
  const made: Profile[] = [];
  beforeAll(ensureSession);
  afterEach(() => {
    killStarted();
    for (const p of made.splice(0)) p.remove();
  });
  return () => {
    const p = new Profile();
    made.push(p);
    return p;
  };
}
