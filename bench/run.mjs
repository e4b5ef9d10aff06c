// Run: bash scripts/dev.sh bench      (or node bench/run.mjs after a build)
//
// The one benchmark command. Prints, and writes to bench/RESULTS.md:
//   1. start-up (process start -> window mapped -> calendar painted) and idle memory (PSS, RSS,
//      distinct physical pages) of our app and of Debian's Chromium showing the same built page as
//      an app window, over BENCH_RUNS runs (6), against the start-up targets, with the load average;
//   2. the Node render and model benchmarks of bench/*.bench.mjs, as they print them;
//   3. the Brotli size of every embedded asset and the total;
//   4. how long after a change of local storage a SIGKILL of the whole app can still lose it;
//   5. the event database in the real window (bench/store.mjs): start-up with 10,000 and 100,000
//      stored events, one edit, an import of 10,000, 100,000 events with 1 KB descriptions, and
//      SIGKILL right after "Event saved".
// BENCH_STARTUP_ONLY=1 prints section 1 only and leaves RESULTS.md alone.
// BENCH_ONLY=store runs section 5 only and rewrites that section of RESULTS.md alone;
// BENCH_STORE_PARTS=startup,edit,import,big,hostile,kill,before picks parts of it (default: all).
// BENCH_BEFORE_DB=<build dir> adds the part "before": a build of 68739ab, the last commit whose page kept
// the events in local storage (git worktree add ../before 68739ab; cmake -S ../before -B <dir>; build).
// Without a display it starts itself again under xvfb-run and dbus-run-session.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { cpus, totalmem, release } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = process.env.VELORIA_BUILD_DIR ?? join(root, 'build');
const runs = Number(process.env.BENCH_RUNS ?? 6);

if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--', process.execPath, fileURLToPath(import.meta.url)], {
    stdio: ['ignore', 'inherit', 'pipe'],
  });
  // dbus-daemon and at-spi chatter on stderr is not ours; keep everything else.
  child.stderr.on('data', (d) => {
    const text = String(d)
      .split('\n')
      .filter((l) => l && !/dbus-daemon|SpiRegistry|Activating service|Successfully activated/.test(l))
      .join('\n');
    if (text) process.stderr.write(text + '\n');
  });
  child.on('exit', (code) => process.exit(code ?? 1));
} else {
  await main();
}

async function main() {
  if (process.env.BENCH_ONLY === 'store') return storeOnly();
  const { chromiumArgs, freshProfile, loadAverage, measureLaunch, median, serveStatic } = await import('./startup.mjs');
  const { measureDurability } = await import('./durability.mjs');
  const app = join(buildDir, 'veloria-calendar');
  const testHost = join(buildDir, 'veloria-calendar-testhost');
  const dist = join(root, 'web', 'dist');
  for (const f of [app, testHost, join(dist, 'index.html')]) {
    if (!existsSync(f)) {
      console.error(`missing ${f}: build first (bash scripts/dev.sh build)`);
      process.exit(1);
    }
  }
  const out = [];
  const say = (line = '') => {
    console.log(line);
    out.push(line);
  };
  const ms = (v) => (Number.isFinite(v) ? `${Math.round(v)} ms` : 'n/a');
  const mib = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} MiB` : 'n/a');
  const count = (v) => (Number.isFinite(v) ? `${Math.round(v).toLocaleString('en-US')}` : 'n/a');
  const loads = [loadAverage()];

  // ------------------------------------------------------------ 1. start-up and memory
  // Chromium asks the session's notification service for its capabilities, which starts one
  // through D-Bus; one started during the benchmark is stopped after it.
  const notifier = () =>
    Number(
      spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.freedesktop.Notifications'], { encoding: 'utf8' })
        .stdout?.match(/uint32 (\d+)/)?.[1] ?? 0,
    );
  const notifierBefore = notifier();
  const server = await serveStatic(dist);
  const programs = [
    { name: 'Veloria Calendar (this app)', launch: (p) => ({ command: app, env: p.env, profileMark: undefined }) },
    {
      name: 'Chromium app window, same page',
      launch: (p) => ({ command: '/usr/bin/chromium', args: chromiumArgs(server.url, join(p.root, 'chromium')), env: p.env, profileMark: join(p.root, 'chromium') }),
    },
  ];
  const results = programs.map(() => []);
  console.log(`start-up and idle memory: 1 warm-up + ${runs} runs of each program, alternating; load ${loads[0].join(' ')}`);
  for (let round = -1; round < runs; round++) {
    for (const [i, program] of programs.entries()) {
      const profile = freshProfile();
      try {
        const r = await measureLaunch(program.launch(profile));
        if (round >= 0) results[i].push(r);
        process.stdout.write(
          `  ${round < 0 ? 'warm-up' : `run ${round + 1}`} ${program.name}: mapped ${ms(r.mappedMs)}, painted ${ms(r.paintedMs)}, ` +
            `${count(r.pages)} pages, RSS ${mib(r.rssMiB)}, PSS ${mib(r.pssMiB)} in ${r.processes} processes (load ${r.load})\n`,
        );
      } catch (err) {
        console.error(`  ${program.name}: ${err.message}`);
      } finally {
        profile.remove();
      }
    }
  }
  server.close();
  loads.push(loadAverage());
  const notifierAfter = notifier();
  if (notifierAfter && notifierAfter !== notifierBefore) process.kill(notifierAfter, 'SIGTERM');

  // More runnable work than cores slows both programs unevenly: absolute times then mislead, and
  // only the ratios of interleaved runs are judged.
  const cores = cpus().length;
  const peak = Math.max(...loads.map((l) => l[0]), ...results.flat().map((r) => r.load));
  const highLoad = peak > cores;
  const loadText = (l) => l.map((v) => v.toFixed(2)).join(' ');
  say('## Start-up and idle memory');
  say();
  say(`${runs} runs each after one warm-up, alternating, fresh profile every run, 1920x1080 Xvfb, no window manager.`);
  say(`Load average (1, 5, 15 min) at the start: ${loadText(loads[0])}; at the end: ${loadText(loads[1])}; highest 1-min figure at a launch: ${peak.toFixed(2)}, on ${cores} cores.`);
  say();
  const stat = (rs, key) => ({ min: Math.min(...rs.map((r) => r[key])), median: median(rs.map((r) => r[key])) });
  const timeCell = (rs, key) => {
    if (!rs.length) return 'n/a';
    const { min, median: m } = stat(rs, key);
    return highLoad ? `(${ms(min)} / ${ms(m)}, high load)` : `${ms(min)} / ${ms(m)}`;
  };
  const memCell = (rs, key, f) => (rs.length ? f(median(rs.map((r) => r[key]))) : 'n/a');
  say('| Program | window mapped min / median | calendar painted min / median | distinct pages, median | RSS, median | PSS, median | processes |');
  say('|---|---|---|---|---|---|---|');
  for (const [i, program] of programs.entries()) {
    const rs = results[i];
    const pages = memCell(rs, 'pages', (v) => (Number.isFinite(v) ? `${count(v)} (${mib((v * 4096) / 2 ** 20)})` : 'n/a'));
    say(`| ${program.name} | ${timeCell(rs, 'mappedMs')} | ${timeCell(rs, 'paintedMs')} | ${pages} | ${memCell(rs, 'rssMiB', mib)} | ${memCell(rs, 'pssMiB', mib)} | ${rs[0]?.processes ?? 'n/a'} |`);
  }
  say();
  if (highLoad)
    say(`**High load during this run** (${peak.toFixed(2)} on ${cores} cores): the absolute times above are inflated by other work and are not judged. The ratios below compare runs made side by side, yet a starved machine can favour either program (Chromium runs eight processes, this app three): confirm them on a quiet machine.`);
  say('Which memory figure to trust: distinct physical pages (each page of the program counted once, whatever else runs). RSS counts a page shared by the program\'s processes once per process; PSS splits shared pages with every other process on the machine that maps them (other WebKit or Chromium processes), so it moves with what else runs.');
  say();
  const [ours, chromium] = results;
  const med = (rs, key) => (rs.length ? median(rs.map((r) => r[key])) : NaN);
  const ratio = (key) => med(ours, key) / med(chromium, key);
  const verdict = (measured, ok, judged) => (/NaN|n\/a/.test(measured) ? 'n/a' : !judged ? 'not judged (high load)' : ok ? 'met' : 'missed');
  const targets = [
    ['calendar painted, median', '≤ 600 ms', ms(med(ours, 'paintedMs')), med(ours, 'paintedMs') <= 600, !highLoad],
    ['calendar painted, against Chromium\'s median', '≤ 0.70×', `${ratio('paintedMs').toFixed(2)}×`, ratio('paintedMs') <= 0.7, true],
    ['window mapped, median', '≤ 400 ms', ms(med(ours, 'mappedMs')), med(ours, 'mappedMs') <= 400, !highLoad],
    ['distinct physical pages, against Chromium\'s median', '≤ 0.65×', `${ratio('pages').toFixed(2)}×`, ratio('pages') <= 0.65, true],
  ];
  say('| Target (this app) | goal | measured | |');
  say('|---|---|---|---|');
  for (const [name, goal, measured, ok, judged] of targets)
    say(`| ${name} | ${goal} | ${measured} | ${verdict(measured, ok, judged)} |`);
  say();

  if (process.env.BENCH_STARTUP_ONLY === '1') return;

  // ------------------------------------------------------------ 2. Node benchmarks
  say('## Render and model benchmarks (Node)');
  say();
  const benches = readdirSync(join(root, 'bench'))
    .filter((f) => f.endsWith('.bench.mjs'))
    .sort();
  for (const f of benches) {
    console.log(`running bench/${f} ...`);
    const r = spawnSync(process.execPath, [join('bench', f)], { cwd: root, encoding: 'utf8', timeout: 600_000 });
    say(`### bench/${f}`);
    say();
    say('```');
    say(((r.stdout ?? '') + (r.status === 0 ? '' : `\n(exit ${r.status}) ${r.stderr ?? ''}`)).trimEnd());
    say('```');
    say();
  }

  // ------------------------------------------------------------ 3. embedded asset sizes
  say('## Embedded assets (Brotli quality 11)');
  say();
  const embedded = new Map();
  const table = join(buildDir, 'generated', 'assets.cpp');
  if (existsSync(table)) {
    for (const m of readFileSync(table, 'utf8').matchAll(/^\/\/ (\S+): (\d+) bytes stored, (\d+) decoded/gm)) embedded.set(m[1], Number(m[2]));
  }
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else files.push(p);
    }
  };
  walk(dist);
  say('| Asset | bytes | Brotli q11 | in the build\'s table |');
  say('|---|---|---|---|');
  let totals = [0, 0, 0];
  for (const file of files.sort()) {
    const key = '/' + relative(dist, file);
    const raw = readFileSync(file);
    const br = brotliCompressSync(raw, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 24, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
    }).length;
    const stored = embedded.get(key);
    totals = [totals[0] + raw.length, totals[1] + br, totals[2] + (stored ?? 0)];
    say(`| ${key} | ${raw.length} | ${br} | ${stored ?? 'n/a'} |`);
  }
  say(`| **total** | ${totals[0]} | ${totals[1]} (${(totals[1] / 1024).toFixed(1)} KiB) | ${embedded.size ? totals[2] : 'n/a'} |`);
  say();

  // ------------------------------------------------------------ 4. durability window
  const delays = [0, 50, 100, 200, 300, 500, 700, 1000];
  const trials = Number(process.env.BENCH_DURABILITY_TRIALS ?? 2);
  console.log(`durability: ${trials} trials at each of ${delays.join(', ')} ms ...`);
  const rows = await measureDurability(testHost, delays, trials);
  say('## Local storage after a SIGKILL of the whole app');
  say();
  say('A key is stored by the page, then after the delay every process of the app (host, web and network');
  say('process) is killed at once; the next start looks for the key.');
  say();
  say('| SIGKILL after | kept |');
  say('|---|---|');
  for (const r of rows) say(`| ${r.delayMs} ms | ${r.kept} of ${r.trials} |`);
  const lost = rows.filter((r) => r.kept < r.trials);
  say();
  say(lost.length ? `Latest delay at which a change was lost: ${Math.max(...lost.map((r) => r.delayMs))} ms.` : 'No change was lost at any delay measured.');
  say();

  // ------------------------------------------------------------ 5. event database
  await storeSection(app, testHost, say);

  // ------------------------------------------------------------ RESULTS.md
  const version = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).stdout?.trim() || 'unknown';
  const header = [
    '# Benchmark results',
    '',
    'Latest run of `bash scripts/dev.sh bench` (bench/run.mjs); every section is rewritten on each run.',
    '',
    `- Date: ${new Date().toISOString()}`,
    `- Machine: ${cpus()[0]?.model ?? 'unknown CPU'}, ${cpus().length} cores, ${(totalmem() / 2 ** 30).toFixed(1)} GiB RAM, Linux ${release()}, Debian ${version('cat', ['/etc/debian_version'])}`,
    `- Load average at the end of the whole benchmark: ${loadText(loadAverage())} (other work on the machine inflates the times)`,
    `- WebKitGTK ${version('dpkg-query', ['-W', '-f=${Version}', 'libwebkit2gtk-4.1-0'])}, ${version('chromium', ['--version'])}, Node ${process.version}`,
    '',
    'Method of the start-up figures (bench/startup.mjs): the clock starts just before the program is spawned;',
    '"window mapped" is the X server\'s MapNotify of the program\'s top-level window, read from `xev -root`;',
    '"calendar painted" is the first capture of that window (ImageMagick `import`, about 75 ms each, polled back to back after the map) that',
    'shows the drawn calendar (8 or more colours on a 4-pixel grid over its lower 70 %). Our app maps its',
    'window only after the page has rendered, so both marks are close; Chromium maps an empty window first.',
    'Memory is read 5 s after the paint over all processes of the program: distinct physical pages from the page frame',
    'numbers in /proc/<pid>/pagemap (root), and the sums of `Rss` and `Pss` in /proc/<pid>/smaps_rollup.',
    '',
  ];
  writeFileSync(join(root, 'bench', 'RESULTS.md'), [...header, ...out].join('\n'));
  console.log('\nwritten: bench/RESULTS.md');
}

// Declared as functions: main() runs from the top-level await above, before later constants exist.
function storeHeading() {
  return '## The event database in the real window';
}

async function storeSection(app, testHost, say) {
  const { measureStore } = await import('./store.mjs');
  const { median } = await import('./startup.mjs');
  console.log('event database: start-up with stored events, one edit, imports, 100,000 events, SIGKILL ...');
  const runs = Number(process.env.BENCH_STORE_RUNS ?? 7);
  const killTrials = Number(process.env.BENCH_KILL_TRIALS ?? 6);
  const start = loadAverageNow();
  const parts = process.env.BENCH_STORE_PARTS?.split(',');
  const beforeBuild = process.env.BENCH_BEFORE_DB;
  const r = await measureStore({ app, testHost, beforeBuild, runs, killTrials, ...(parts ? { parts } : {}) });
  const ms = (v) => (Number.isFinite(v) ? `${Math.round(v)} ms` : 'n/a');
  const added = (n, key) => ms(r.startup[n][key] - r.startup[0][key]);
  say(storeHeading());
  say();
  const busy = Math.max(start[0], r.load[0]) > cpus().length / 2;
  say(
    `Load average (1, 5, 15 min) at the start: ${start.join(' ')}; at the end: ${r.load.join(' ')}, on ${cpus().length} cores. ` +
      (busy ? 'Other work ran on the machine meanwhile: absolute times are inflated; ' : 'The machine was otherwise quiet; ') +
      'the start-up rows are medians of runs made in turn (0, 10,000, 100,000, again), so the difference is the fairer figure.',
  );
  say();
  say(`### Start-up with stored events (shipped program, median of ${r.startup[0].runs} runs after a warm-up)`);
  say();
  say(`| stored events | window mapped | calendar painted | added to the empty start (mapped / painted) | first paint in the page (median of ${r.startup[0].pageRuns}) | added to the empty start |`);
  say('|---|---|---|---|---|---|');
  const rows = [
    [0, 'none'],
    ['shown', `only the ${r.startup.shown.records?.toLocaleString('en-US') ?? '?'} of the 10,000 that the first screen can draw (the same month, upcoming list and mini month)`],
    [10000, '10,000 (200-character descriptions)'],
    [100000, '100,000 (1 KB descriptions)'],
  ];
  for (const [n, label] of rows)
    say(
      `| ${label} | ${ms(r.startup[n].mapped)} | ${ms(r.startup[n].painted)} | ${n ? `${added(n, 'mapped')} / ${added(n, 'painted')}` : ''} | ` +
        `${ms(r.startup[n].pagePaint)} | ${n && Number.isFinite(r.startup[n].pagePaint) ? added(n, 'pagePaint') : ''} |`,
    );
  say();
  say(
    '"First paint in the page" is the page\'s own first-contentful-paint (Paint Timing, from the start of the page), read through ' +
      'WebKitWebDriver from the test build, in rounds of their own; it leaves out the start of the processes and the screen capture, ' +
      'which move the other figures by tens of milliseconds from one run to the next.',
  );
  say();
  const verdict = (v) => (!Number.isFinite(v) ? 'n/a' : v <= 20 ? 'met' : 'missed');
  const against = (key) => {
    const empty = r.startup[10000][key] - r.startup[0][key];
    const same = r.startup[10000][key] - r.startup.shown[key];
    return `against the same first screen without the other events, ${ms(same)}: ${verdict(same)}; against an empty calendar, ${ms(empty)}: ${verdict(empty)}`;
  };
  say(
    `First paint at 10,000 events (goal: at most 20 ms slower). Calendar painted on the screen: ${against('painted')}. ` +
      `First paint in the page: ${against('pagePaint')}. Against an empty calendar the figure includes drawing the month full of events, which the first screen shows whatever else is stored.`,
  );
  say();
  if (r.before) {
    const b = r.before;
    say(`### The same 10,000 events before the database (median of ${b['now 0'].runs} runs after a warm-up)`);
    say();
    say(
      'The build of 68739ab, the last whose page kept the events in local storage, against this one, with the same 10,000 events ' +
        '(no descriptions, so that they fit in local storage) and each with an empty profile, in turn round after round.',
    );
    say();
    say('| build | first paint in the page: empty / 10,000 | calendar painted: empty / 10,000 |');
    say('|---|---|---|');
    for (const [k, name] of [['before', 'local storage (68739ab)'], ['now', 'event database (this build)']])
      say(`| ${name} | ${ms(b[`${k} 0`].page)} / ${ms(b[`${k} 10000`].page)} | ${ms(b[`${k} 0`].screen)} / ${ms(b[`${k} 10000`].screen)} |`);
    say();
    const page = b['now 10000'].page - b['before 10000'].page;
    const screen = b['now 10000'].screen - b['before 10000'].screen;
    say(`With 10,000 events the database build against the local-storage one: first paint in the page ${ms(page)}, calendar painted ${ms(screen)} (goal: at most 20 ms slower): ${verdict(Math.max(page, screen))}.`);
    say();
  }
  say('### Changes');
  say();
  say('| what | measured |');
  say('|---|---|');
  say(`| one edit among 10,000 (store.commit round trip from the page, durable; median of ${r.edit?.n ?? 0}) | ${r.edit ? `${r.edit.ms.toFixed(1)} ms, ${r.edit.bytes.toLocaleString('en-US')} bytes written by the host` : 'n/a'} |`);
  say(`| import of 10,000 events into 10,000 (click to "Imported" toast; median of ${r.import?.runs ?? 0}) | ${r.import ? `${ms(r.import.ms)} (${r.import.stored} stored after)` : 'n/a'} |`);
  say();
  const b = r.big ?? {};
  say('### 100,000 events with 1 KB descriptions');
  say();
  if (b.error) say(`Failed: ${b.error}`);
  say(`| step | result |`);
  say('|---|---|');
  say(`| import of the ${Number.isFinite(b.fileMiB) ? b.fileMiB.toFixed(0) : '?'} MiB export file into an empty profile | ${ms(b.importMs)}; ${b.chips ?? 'n/a'} chips drawn in the month |`);
  say(`| one event edited in the editor (Save to "Event saved") | ${ms(b.editMs)} |`);
  say(`| restart to a shown window (test build under WebKitWebDriver) | ${ms(b.restartMs)}; ${b.stored ?? 'n/a'} events stored, ${b.descKept ?? 'n/a'} with their 1 KB description, edit kept: ${b.editKept ?? 'n/a'}, ${b.chipsAfter ?? 'n/a'} chips drawn |`);
  say();
  say('### Hostile files imported in the real window');
  say();
  say('A click on each view\'s button, from the click to the frame after the view was drawn (median of 3), with the file\'s events in the list; then the time from the start of the test build to its shown window, on the view last shown (agenda).');
  say();
  say('| file | month | week | day | agenda | next start shows the window |');
  say('|---|---|---|---|---|---|');
  for (const h of r.hostile ?? [])
    say(`| ${h.name} | ${['month', 'week', 'day', 'agenda'].map((v) => (h.views[v] ? ms(median(h.views[v])) : 'n/a')).join(' | ')} | ${h.error ? `failed: ${h.error}` : ms(h.restartMs)} |`);
  say();
  say('### SIGKILL of the whole program after "Event saved"');
  say();
  say('A new event typed into the editor among 10,000 stored; after its "Event saved" toast and the delay, host, web and network process are killed at once; the next start looks for it.');
  say();
  say('| SIGKILL after the toast | kept |');
  say('|---|---|');
  for (const k of r.kills ?? []) say(`| ${k.delayMs} ms | ${k.kept} of ${k.trials} |`);
  const total = (r.kills ?? []).reduce((a, k) => [a[0] + k.kept, a[1] + k.trials], [0, 0]);
  say(`| **all** | **${total[0]} of ${total[1]}** |`);
  say();
}

function loadAverageNow() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3);
}

async function storeOnly() {
  const out = [];
  const say = (line = '') => {
    console.log(line);
    out.push(line);
  };
  await storeSection(join(buildDir, 'veloria-calendar'), join(buildDir, 'veloria-calendar-testhost'), say);
  const file = join(root, 'bench', 'RESULTS.md');
  const old = existsSync(file) ? readFileSync(file, 'utf8') : '# Benchmark results\n';
  const at = old.indexOf(storeHeading());
  const next = at < 0 ? -1 : old.indexOf('\n## ', at + storeHeading().length);
  const section = out.join('\n');
  const text = at < 0 ? old.trimEnd() + '\n\n' + section : old.slice(0, at) + section + (next < 0 ? '' : old.slice(next));
  writeFileSync(file, text);
  console.log('\nwritten: the event database section of bench/RESULTS.md');
}
