// What a screen reader gets from the real window: the accessibility tree of WebKitGTK read over
// AT-SPI (as Orca reads it), on an accessibility bus this test starts in its own session bus.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, repoRoot } from './harness';
import { click, record, seedEvents, waitToast } from './ui';

const run = promisify(execFile);

interface Node {
  role: string;
  name: string;
  states: string[];
  text?: string;
  attrs?: string[];
  children?: Node[];
}

let children: ReturnType<typeof spawn>[] = [];
/** The reader's environment: the test's own session bus and accessibility bus. */
let readerEnv: NodeJS.ProcessEnv = process.env;

/**
 * An accessibility bus of this test's own, on a session bus of its own, switched on for assistive
 * technology. Its address is handed to the app and the reader directly: another launcher on the
 * same display (its socket is named by the display) must not be able to take its place.
 */
async function startA11yBus(): Promise<{ bus: string; a11y: string }> {
  const runtime = mkdtempSync(join(tmpdir(), 'veloria-a11y-'));
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  children.push(daemon);
  const bus = await new Promise<string>((ok, fail) => {
    daemon.stdout!.once('data', (d) => ok(String(d).trim()));
    daemon.once('exit', () => fail(new Error('dbus-daemon did not start')));
  });
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus, XDG_RUNTIME_DIR: runtime };
  children.push(spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env, stdio: 'ignore', detached: true }));
  const call = (...args: string[]) => run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method', ...args], { env });
  let a11y = '';
  for (let i = 0; i < 100 && !a11y; i++) {
    try {
      a11y = /'(unix:[^']+)'/.exec((await call('org.a11y.Bus.GetAddress')).stdout)?.[1] ?? '';
    } catch {
      /* not up yet */
    }
    if (!a11y) await new Promise((ok) => setTimeout(ok, 100));
  }
  if (!a11y) throw new Error('the accessibility bus did not start');
  for (const prop of ['IsEnabled', 'ScreenReaderEnabled']) await call('org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', prop, '<true>');
  readerEnv = { ...env, AT_SPI_BUS_ADDRESS: a11y };
  return { bus, a11y };
}

async function tree(pid: number): Promise<Node[]> {
  const { stdout } = await run('/usr/bin/python3', [resolve(repoRoot, 'tests/app/atspi_tree.py'), String(pid)], { env: readerEnv, maxBuffer: 64 << 20, timeout: 60_000 });
  return (JSON.parse(stdout) as { apps: Node[] }).apps;
}

function* walk(nodes: Node[] | undefined): Generator<Node> {
  for (const n of nodes ?? []) {
    yield n;
    yield* walk(n.children);
  }
}

const find = (nodes: Node[], pred: (n: Node) => boolean) => [...walk(nodes)].filter(pred);
const textOf = (n: Node): string => (n.text ?? '') + (n.children ?? []).map(textOf).join('');

/** Reads the tree until `pred` finds something (the web process fills it in as it renders). */
async function until(pid: number, pred: (n: Node) => boolean, what: string): Promise<{ nodes: Node[]; hits: Node[] }> {
  let nodes: Node[] = [];
  for (let i = 0; i < 30; i++) {
    nodes = await tree(pid);
    const hits = find(nodes, pred);
    if (hits.length) return { nodes, hits };
    await new Promise((ok) => setTimeout(ok, 500));
  }
  throw new Error(`not in the accessibility tree: ${what}\n${JSON.stringify(nodes).slice(0, 3000)}`);
}

describe.skipIf(driverMissing)('the accessibility tree of the real window', () => {
  const fresh = freshProfiles();
  afterAll(() => {
    // The bus launcher's group may already be gone when its session bus closed.
    for (const child of children.reverse()) {
      try {
        if (child.pid) process.kill(-child.pid, 'SIGTERM');
      } catch (err) {
        if ((err as NodeJS.ErrnoException).code !== 'ESRCH') throw err;
      }
    }
  });

  // Reading a whole tree over D-Bus takes seconds on a busy machine; the steps wait on the app, not on time.
  it('names the grids, a day, an event, the editor and a toast with their roles', { timeout: 300_000 }, async () => {
    const { bus, a11y } = await startA11yBus();
    const profile = fresh();
    // The bridge is off for the other app tests; this one needs it, on this test's buses.
    profile.extraEnv = { NO_AT_BRIDGE: undefined as unknown as string, DBUS_SESSION_BUS_ADDRESS: bus, AT_SPI_BUS_ADDRESS: a11y };
    const app = await AppSession.start(profile);
    // A daily event from long ago stands on every day, so whatever month the window opens on shows it.
    await seedEvents(app, [record({ id: 'a11y', title: 'Standup', date: '2020-01-06', start: '09:00', end: '09:15', loc: 'Room 4', repeat: 'daily' })]);

    // What the page says each thing is called; the tree must carry the same names.
    const dom = await app.exec<{ grid: string; day: string; today: string; chip: string }>(
      `const cell = document.querySelector('.month .cell:not(.dim)');
       return { grid: document.querySelector('.month').getAttribute('aria-label'), day: cell.getAttribute('aria-label'),
                today: document.querySelector('.month .cell[tabindex="0"]').getAttribute('aria-label'),
                chip: document.querySelector('.month .chip').getAttribute('aria-label') };`,
    );
    expect(dom.chip).toBe('Standup, 09:00 – 09:15, at Room 4');
    expect(dom.day).toMatch(/^\w+, \w+ \d+, \d{4}, Lunar date \d+ of month \d+( \(leap\))?, year \S+ \S+/);

    const { nodes } = await until(app.pid, (n) => n.role === 'table' && n.name === dom.grid, 'the month grid');
    const grid = find(nodes, (n) => n.role === 'table' && n.name === dom.grid)[0];
    // The toast stack is a polite live log.
    expect(find(nodes, (n) => n.role === 'log').map((n) => n.attrs ?? [])).toEqual([expect.arrayContaining(['live:polite'])]);
    expect(find([grid], (n) => n.role === 'column header').map((n) => n.name)).toEqual([
      'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday',
    ]);
    expect(find([grid], (n) => n.role === 'table row')).toHaveLength(7);
    const cells = find([grid], (n) => n.role === 'table cell');
    expect(cells).toHaveLength(42);
    expect(cells.map((c) => c.name)).toContain(dom.day);
    const focusable = cells.filter((c) => c.states.includes('focusable'));
    expect(focusable.length).toBe(42);
    expect(cells.find((c) => c.name === dom.today)?.states).toContain('selected');
    expect(find([grid], (n) => n.role === 'push button' && n.name === dom.chip).length).toBeGreaterThan(20);

    // The view switch: a group named View with the month view pressed.
    const views = find(nodes, (n) => n.name === 'View' && (n.children?.length ?? 0) === 4)[0];
    expect(views, 'the view switch').toBeDefined();
    const month = views.children!.find((b) => b.name === 'Month')!;
    expect(month.role).toBe('toggle button');
    expect(month.states).toContain('pressed');
    expect(views.children!.find((b) => b.name === 'Week')!.states).not.toContain('pressed');

    // The week: a grid with the days as column headers, a row a half hour headed by its time, the
    // keyboard's cell named with its day and time, and the events in the cells they start in.
    await app.pressKeys('w');
    await app.waitFor(`!!document.querySelector('.tg .slot')`);
    const week = await app.exec<{ grid: string; days: string[]; times: string[]; slot: string; block: string }>(
      `return { grid: document.querySelector('.tg').getAttribute('aria-label'),
                days: [...document.querySelectorAll('.tg-head .th')].map((h) => h.getAttribute('aria-label')),
                times: [...document.querySelectorAll('.tg-r [role=rowheader]')].map((h) => h.getAttribute('aria-label')),
                slot: document.querySelector('.tg .slot').getAttribute('aria-label'),
                block: document.querySelector('.tg .hc .ev').getAttribute('aria-label') };`,
    );
    expect(week.times).toHaveLength(48);
    const tg = (await until(app.pid, (n) => n.role === 'table' && n.name === week.grid, 'the week grid')).hits[0];
    expect(find([tg], (n) => n.role === 'column header').map((n) => n.name).slice(1)).toEqual(week.days);
    expect(find([tg], (n) => n.role === 'row header').map((n) => n.name)).toEqual(['All day', ...week.times]);
    expect(find([tg], (n) => n.role === 'table row')).toHaveLength(50);
    const weekCells = find([tg], (n) => n.role === 'table cell');
    expect(weekCells).toHaveLength(7 * 49);
    expect(weekCells.find((c) => c.name === week.slot)?.states).toContain('focusable');
    // Each block stands in a cell of its own half hour.
    expect(weekCells.filter((c) => find([c], (b) => b.role === 'push button' && b.name === week.block).length)).toHaveLength(7);
    await app.pressKeys('m');
    await app.waitFor(`!!document.querySelector('.month')`);

    // The editor: a dialog named by its heading; colour choices named in words.
    await app.pressKeys('n');
    await app.waitFor(`document.getElementById('evDlg').open`);
    const editor = (await until(app.pid, (n) => n.role === 'dialog' && n.name === 'New event', 'the editor dialog')).hits[0];
    expect(find([editor], (n) => n.role === 'radio button').map((n) => n.name)).toEqual([
      'Blue', 'Red', 'Orange', 'Green', 'Purple', 'Pink', 'Teal', 'Gray',
    ]);
    expect(find([editor], (n) => n.role === 'entry').map((n) => n.name)).toEqual(
      expect.arrayContaining(['Title', 'Date (MM/DD/YYYY)']),
    );
    // Time fields are combo boxes: their list of half hours opens from the keyboard.
    expect(find([editor], (n) => n.role === 'combo box').map((n) => n.name)).toEqual(expect.arrayContaining(['Start (HH:MM)', 'End (HH:MM)']));

    // A toast under the dialog: the stack is inert there, so the message is spoken from inside the dialog.
    await click(app, '#evForm button[type=submit]');
    await waitToast(app, 'Enter a title for the event');
    const spoken = (await until(app.pid, (n) => n.role === 'dialog' && find([n], (s) => s.role === 'status bar' && textOf(s).includes('Enter a title for the event')).length > 0, 'the validation message in the dialog')).hits[0];
    expect(find([spoken], (s) => s.role === 'status bar')[0].attrs ?? []).toContain('live:polite');
    await app.screenshot('a11y-editor-toast');

    await app.quit();
  });
});
