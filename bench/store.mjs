// The event database as the user meets it, in the real window. Used by bench/run.mjs.
//
//   start-up    the shipped program on profiles holding 0, 10,000 and 100,000 events (the last with
//               1 KB descriptions), launched in turn round after round; window mapped and calendar
//               painted as in bench/startup.mjs, medians, and what the events add to the empty start
//   one edit    store.commit of one changed record from the page (the call the editor makes), round
//               trip in ms and the bytes the host process hands to write() (/proc/<pid>/io wchar)
//   import      10,000 events from an export file through Settings → Import (the test build's dialog
//               seam answers the file dialog): from the click to the "Imported" toast
//   100,000     100,000 events with 1 KB descriptions imported into an empty profile, the month
//               shown, one event edited through the editor, the program restarted: times and checks
//   hostile     the files of tests/app/hostile.mjs imported; each view's button clicked: from the
//               click to the frame after the view was drawn; then the time to a shown window again
//   SIGKILL     a new event typed into the editor, its "Event saved" toast, then every process of the
//               program killed 0, 50, 100 or 200 ms later; the next start looks for it
//   before      with `beforeBuild` (a build of the last commit whose page kept the events in local
//               storage): the first paint with the same 10,000 events (short ones, that fit local
//               storage) there and in the database of this build, against each build's empty start
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { hostileFiles } from '../tests/app/hostile.mjs';
import { alive, processTree, signalTree, sleep, waitUntil } from '../tests/app/x11.mjs';
import { session as driverSession } from './durability.mjs';
import { freshProfile, loadAverage, measureLaunch, median } from './startup.mjs';

const { By } = webdriver;
/** A session whose scripts may run for minutes (100,000 records pass through them). */
async function session(testHost, env) {
  const s = await driverSession(testHost, env);
  await s.driver.manage().setTimeouts({ script: 900000 });
  return s;
}

const dataDirOf = (profile) => join(profile.root, 'data', 'io.veloria.Calendar');

/** Deterministic records around `now` (two years each side); `descLen` characters of description. */
export function makeEvents(n, descLen, prefix, now = Date.now()) {
  const pad = (v) => String(v).padStart(2, '0');
  const text = 'Agenda and notes for the meeting, room and dial-in details. '.repeat(Math.ceil(descLen / 60) + 1).slice(0, descLen);
  const out = [];
  for (let i = 0; i < n; i++) {
    const d = new Date(now + ((i * 7919) % 1461 - 730) * 86400000);
    const h = 7 + (i % 12);
    out.push({
      id: prefix + i.toString(36),
      title: `Event ${i}`,
      loc: i % 3 ? '' : `Room ${i % 40}`,
      desc: text,
      date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
      allDay: i % 9 === 0,
      start: i % 9 === 0 ? '' : `${pad(h)}:${i % 2 ? '30' : '00'}`,
      end: i % 9 === 0 ? '' : `${pad(h + 1)}:00`,
      color: '#1a73e8',
      repeat: i % 97 === 0 ? 'weekly' : 'none',
      remind: -1,
    });
  }
  return out;
}

async function execAsync(driver, body, ...args) {
  const r = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${body} })(...args).then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.message || e) }));`,
    ...args,
  );
  if (r.error !== undefined) throw new Error(r.error);
  return r.ok;
}

const invoke = (s, cmd, args) => execAsync(s.driver, 'return await window.__veloriaHost.invoke(args[0], args[1]);', cmd, args);

async function click(s, css) {
  for (let tries = 1; ; tries++) {
    try {
      return await s.driver.findElement(By.css(css)).click();
    } catch (err) {
      if (tries === 5 || err.name !== 'StaleElementReferenceError') throw err;
    }
  }
}

async function waitFor(s, expression, timeoutMs = 20000) {
  if (!(await waitUntil(async () => Boolean(await s.driver.executeScript(`return (${expression});`)), timeoutMs, 20)))
    throw new Error(`timed out waiting for ${expression}`);
}

/**
 * Times, inside the page, from the next click to the toast `text`: armToast() before the click,
 * then the function it returns resolves with the milliseconds, or rejects at the first other
 * toast (a failure) or after `timeoutMs`.
 */
async function armToast(s, text) {
  await s.driver.executeScript(
    `const text = arguments[0];
     window.__t0 = undefined;
     document.addEventListener('click', () => { window.__t0 ??= performance.now(); }, { capture: true, once: true });
     const before = new Set(document.querySelectorAll('#toasts .toast span'));
     window.__toast = new Promise((ok, no) => {
       const obs = new MutationObserver(() => {
         for (const s of document.querySelectorAll('#toasts .toast span')) {
           if (before.has(s) || s.textContent === 'Reading the calendar file…') continue;
           obs.disconnect();
           if (s.textContent === text) ok(performance.now());
           else no(new Error('toast "' + s.textContent + '"'));
           return;
         }
       });
       obs.observe(document.getElementById('toasts'), { childList: true, subtree: true, characterData: true });
     });`,
    text,
  );
  return (timeoutMs = 600000) =>
    execAsync(s.driver, `return await Promise.race([window.__toast.then((t) => t - window.__t0), new Promise((_, no) => setTimeout(() => no(new Error('no toast "' + args[0] + '"')), args[1]))]);`, text, timeoutMs);
}

const hostWrites = (pid) => Number(/wchar: (\d+)/.exec(readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);

/**
 * Of the 10,000, the records a start can draw: every series and every event within 45 days before
 * and 75 days after today (more than any first screen shows), so the first screen is the same.
 */
function firstScreenOnly(records) {
  const pad = (v) => String(v).padStart(2, '0');
  const key = (ms) => {
    const d = new Date(ms);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  };
  const from = key(Date.now() - 45 * 86400000);
  const to = key(Date.now() + 75 * 86400000);
  return records.filter((r) => r.repeat !== 'none' || (r.date >= from && r.date <= to));
}

async function seed(testHost, profile, n, descLen, pick = (records) => records) {
  const s = await session(testHost, profile.env);
  try {
    const records = pick(makeEvents(n, descLen, 's'));
    // In slices, so no single message of the driver grows past what it passes comfortably.
    await execAsync(s.driver, 'window.__seed = [];');
    for (let i = 0; i < records.length; i += 5000)
      await execAsync(s.driver, 'window.__seed.push(...args[0]);', records.slice(i, i + 5000));
    await execAsync(s.driver, `await window.__veloriaHost.invoke('store.replaceAll', { events: window.__seed }); window.__seed = null;`);
  } finally {
    await s.end();
  }
}

/** A profile with `n` stored events, copied from a template made once. */
function copyOf(template) {
  const p = freshProfile();
  p.env.NO_AT_BRIDGE = '1';
  mkdirSync(dataDirOf(p), { recursive: true });
  for (const f of ['events.sqlite', 'events.sqlite-wal', 'events.sqlite-shm'])
    try {
      cpSync(join(dataDirOf(template), f), join(dataDirOf(p), f));
    } catch {}
  return p;
}

/** The page's own first paint (Paint Timing's first-contentful-paint) in the test build on `profile`. */
async function pagePaint(testHost, profile) {
  const s = await session(testHost, profile.env);
  try {
    await waitFor(s, `performance.getEntriesByName('first-contentful-paint').length > 0`);
    return await s.driver.executeScript(`return performance.getEntriesByName('first-contentful-paint')[0].startTime;`);
  } finally {
    await s.end();
  }
}

export async function measureStore(options) {
  const templates = { 0: freshProfile(), shown: freshProfile(), 10000: freshProfile(), 100000: freshProfile() };
  try {
    return await measureWith(templates, options);
  } finally {
    for (const p of Object.values(templates)) p.remove();
  }
}

async function measureWith(templates, { app, testHost, beforeBuild, runs = 5, killTrials = 6, parts = ['startup', 'edit', 'import', 'big', 'hostile', 'kill', 'before'] }) {
  const results = {};
  const doing = (part) => parts.includes(part);
  const log = (line) => process.stdout.write(`  ${line}\n`);
  for (const p of Object.values(templates)) p.env.NO_AT_BRIDGE = '1';
  if (['startup', 'edit', 'import', 'kill'].some(doing)) {
    log('seeding 10,000 events ...');
    await seed(testHost, templates[10000], 10000, 200);
  }
  if (doing('startup')) {
    log('seeding the first screen of the 10,000 alone ...');
    await seed(testHost, templates.shown, 10000, 200, firstScreenOnly);
    log('seeding 100,000 events ...');
    await seed(testHost, templates[100000], 100000, 1000);
  }

  // ---------------------------------------------------------- start-up
  // "shown": the same first screen as with 10,000, without the events it does not draw.
  const sizes = [0, 'shown', 10000, 100000];
  const launches = Object.fromEntries(sizes.map((n) => [n, []]));
  for (let round = -1; round < (doing('startup') ? runs : -1); round++) {
    for (const n of sizes) {
      const p = copyOf(templates[n]);
      try {
        const r = await measureLaunch({ command: app, env: p.env, idleMs: 200, timeoutMs: 120000 });
        if (round >= 0) launches[n].push(r);
        log(`${round < 0 ? 'warm-up' : `run ${round + 1}`} ${n} events: mapped ${Math.round(r.mappedMs)} ms, painted ${Math.round(r.paintedMs)} ms (load ${r.load})`);
      } catch (err) {
        log(`${n} events: ${err.message}`);
      } finally {
        p.remove();
      }
    }
  }
  // The page's own first paint (Paint Timing's first-contentful-paint, from the page's start), in the
  // test build under WebKitWebDriver: no screen capture between the paint and the figure.
  const paints = Object.fromEntries(sizes.map((n) => [n, []]));
  for (let round = -1; round < (doing('startup') ? runs : -1); round++) {
    for (const n of sizes.filter((n) => n !== 100000)) {
      const p = copyOf(templates[n]);
      try {
        const ms = await pagePaint(testHost, p);
        if (round >= 0) paints[n].push(ms);
        log(`${round < 0 ? 'warm-up' : `run ${round + 1}`} ${n} events: first paint in the page ${Math.round(ms)} ms`);
      } catch (err) {
        log(`${n} events, first paint in the page: ${err.message}`);
      } finally {
        p.remove();
      }
    }
  }
  results.startup = Object.fromEntries(
    sizes.map((n) => [
      n,
      {
        mapped: median(launches[n].map((r) => r.mappedMs)),
        painted: median(launches[n].map((r) => r.paintedMs)),
        runs: launches[n].length,
        pagePaint: paints[n].length ? median(paints[n]) : NaN,
        pageRuns: paints[n].length,
      },
    ]),
  );
  results.startup.shown.records = firstScreenOnly(makeEvents(10000, 200, 's')).length;

  // ---------------------------------------------------------- one edit
  if (doing('edit')) {
    const p = copyOf(templates[10000]);
    const s = await session(testHost, p.env);
    try {
      const edits = [];
      const bytes = [];
      for (let i = 0; i < 21; i++) {
        const record = { ...makeEvents(1, 200, 's')[0], title: `Edited ${i}` };
        const before = hostWrites(s.appPid);
        const ms = await execAsync(
          s.driver,
          `const t0 = performance.now(); await window.__veloriaHost.invoke('store.commit', { put: [args[0]], after: [null], removed: [] }); return performance.now() - t0;`,
          record,
        );
        bytes.push(hostWrites(s.appPid) - before);
        edits.push(ms);
      }
      results.edit = { ms: median(edits.slice(1)), bytes: median(bytes.slice(1)), n: edits.length - 1 };
      log(`one edit: ${results.edit.ms.toFixed(1)} ms, ${results.edit.bytes} bytes`);

    } catch (err) {
      log(`edit: ${err.message}`);
    } finally {
      await s.end();
      p.remove();
    }
  }

  // ---------------------------------------------------------- import of 10,000 into 10,000
  if (doing('import')) {
    const file = join(templates[0].root, 'import-10000.json');
    writeFileSync(file, JSON.stringify({ app: 'veloria-calendar', version: 1, events: makeEvents(10000, 200, 'i') }, null, 2));
    const imports = [];
    let stored = NaN;
    for (let i = 0; i < runs; i++) {
      const p = copyOf(templates[10000]);
      const answers = join(p.root, 'answers.txt');
      writeFileSync(answers, `${file}\n`);
      p.env.VELORIA_TEST_DIALOG_ANSWERS = answers;
      try {
        const s = await session(testHost, p.env);
        try {
          await click(s, '[data-action="settings"]');
          await waitFor(s, `document.getElementById('setDlg').open`);
          const done = await armToast(s, 'Imported 10000 events');
          await click(s, '#setDlg [data-action="import"]');
          imports.push(await done());
          stored = (await invoke(s, 'store.load')).events.length;
          log(`import of 10,000 events into 10,000: ${Math.round(imports.at(-1))} ms, ${stored} stored`);
        } finally {
          await s.end();
        }
      } catch (err) {
        log(`import: ${err.message}`);
      } finally {
        p.remove();
      }
    }
    results.import = { ms: median(imports), runs: imports.length, stored };
  }

  // ---------------------------------------------------------- 100,000 events with 1 KB descriptions
  if (doing('big')) {
    const p = freshProfile();
    p.env.NO_AT_BRIDGE = '1';
    const file = join(p.root, 'import-100000.json');
    const events = makeEvents(100000, 1000, 'h');
    writeFileSync(file, JSON.stringify({ app: 'veloria-calendar', version: 1, events }, null, 2));
    const answers = join(p.root, 'answers.txt');
    writeFileSync(answers, `${file}\n`);
    p.env.VELORIA_TEST_DIALOG_ANSWERS = answers;
    const big = { fileMiB: readFileSync(file).length / 2 ** 20 };
    let s;
    try {
      s = await session(testHost, p.env);
      await click(s, '[data-action="settings"]');
      await waitFor(s, `document.getElementById('setDlg').open`);
      const done = await armToast(s, 'Imported 100000 events');
      await click(s, '#setDlg [data-action="import"]');
      big.importMs = await done();
      await s.driver.executeScript(`document.getElementById('setDlg').close()`);
      big.chips = await s.driver.executeScript(`return document.querySelectorAll('#view .chip').length`);
      log(`100,000 events: import ${Math.round(big.importMs)} ms, ${big.chips} chips in the month`);
      // Edit the first chip of a one-off event (every 97th is a series) through its details and the editor.
      const id = await s.driver.executeScript(
        `return [...document.querySelectorAll('#view .chip[data-id]')].map((c) => c.dataset.id).find((id) => parseInt(id.slice(1), 36) % 97 !== 0)`,
      );
      await click(s, `#view .chip[data-id="${id}"]`);
      await waitFor(s, `document.getElementById('evPop').matches(':popover-open')`);
      await click(s, '#evPop [data-action="open"]');
      await waitFor(s, `document.getElementById('evDlg').open`);
      const field = await s.driver.findElement(By.css('#evForm [name=title]'));
      await field.clear();
      await field.sendKeys('Edited among 100,000');
      const saved = await armToast(s, 'Event saved');
      await click(s, '#evForm button[type=submit]');
      big.editMs = await saved();
      log(`100,000 events: edit through the editor ${Math.round(big.editMs)} ms`);
      await s.end();
      const t0 = performance.now();
      s = await session(testHost, p.env);
      big.restartMs = performance.now() - t0;
      const stored = (await invoke(s, 'store.load')).events;
      big.stored = stored.length;
      big.editKept = stored.find((e) => e.id === id)?.title === 'Edited among 100,000';
      big.descKept = stored.filter((e) => e.desc.length === 1000).length;
      big.chipsAfter = await s.driver.executeScript(`return document.querySelectorAll('#view .chip').length`);
      log(`100,000 events: restart to a shown window ${Math.round(big.restartMs)} ms; ${big.stored} stored, edit kept: ${big.editKept}`);
    } catch (err) {
      big.error = err.message;
      log(`100,000 events: ${err.message}`);
    } finally {
      await s?.end();
      p.remove();
    }
    results.big = big;
  }

  // ---------------------------------------------------------- hostile files
  results.hostile = [];
  for (const f of doing('hostile') ? hostileFiles() : []) {
    const p = freshProfile();
    p.env.NO_AT_BRIDGE = '1';
    const file = join(p.root, f.file);
    writeFileSync(file, f.text);
    const answers = join(p.root, 'answers.txt');
    writeFileSync(answers, `${file}\n`);
    p.env.VELORIA_TEST_DIALOG_ANSWERS = answers;
    const row = { name: f.name, views: {} };
    try {
      let s = await session(testHost, p.env);
      await click(s, '[data-action="settings"]');
      await waitFor(s, `document.getElementById('setDlg').open`);
      await click(s, '#setDlg [data-action="import"]');
      await waitFor(s, `[...document.querySelectorAll('#toasts .toast span')].some((s) => s.textContent.startsWith('Imported ${f.count} events'))`, 600000);
      await s.driver.executeScript(`document.getElementById('setDlg').close()`);
      for (let round = 0; round < 3; round++)
        for (const view of ['month', 'week', 'day', 'agenda']) {
          await s.driver.executeScript(`window.__c0 = undefined; document.addEventListener('click', () => { window.__c0 ??= performance.now(); }, { capture: true, once: true });`);
          await click(s, `#views [data-v="${view}"]`);
          const ms = await execAsync(s.driver, `await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return performance.now() - window.__c0;`);
          (row.views[view] ??= []).push(ms);
        }
      await s.end();
      const t0 = performance.now();
      s = await session(testHost, p.env);
      row.restartMs = performance.now() - t0;
      await s.end();
      log(`${f.name}: ${Object.entries(row.views).map(([v, t]) => `${v} ${Math.round(median(t))} ms`).join(', ')}; restart ${Math.round(row.restartMs)} ms`);
    } catch (err) {
      row.error = err.message;
      log(`${f.name}: ${err.message}`);
    } finally {
      p.remove();
    }
    results.hostile.push(row);
  }

  // ---------------------------------------------------------- SIGKILL after "Event saved"
  if (doing('kill')) {
    const delays = [0, 50, 100, 200];
    const kills = delays.map((delayMs) => ({ delayMs, kept: 0, trials: 0 }));
    const p = copyOf(templates[10000]);
    try {
      for (let t = 0; t < killTrials; t++) {
        for (const row of kills) {
          const title = `Kept ${t} at ${row.delayMs} ms`;
          const s = await session(testHost, p.env);
          await click(s, '[data-action="new"]');
          await waitFor(s, `document.getElementById('evDlg').open`);
          await s.driver.switchTo().activeElement().sendKeys(title);
          const saved = await armToast(s, 'Event saved');
          await click(s, '#evForm button[type=submit]');
          await saved(20000);
          if (row.delayMs) await sleep(row.delayMs);
          const tree = processTree(s.appPid).map((x) => x.pid);
          signalTree(s.appPid, 'SIGKILL');
          await waitUntil(() => tree.every((x) => !alive(x)), 5000, 10);
          await s.end();
          const next = await session(testHost, p.env);
          const titles = (await invoke(next, 'store.load')).events.map((e) => e.title);
          await next.end();
          row.trials++;
          if (titles.includes(title)) row.kept++;
          log(`SIGKILL ${row.delayMs} ms after the toast, trial ${t + 1}: ${titles.includes(title) ? 'kept' : 'LOST'}`);
        }
      }
    } catch (err) {
      log(`SIGKILL: ${err.message}`);
    } finally {
      p.remove();
    }
    results.kills = kills;
  }
  // ---------------------------------------------------------- before the database
  if (doing('before') && beforeBuild) results.before = await measureBefore({ app, testHost, beforeBuild, runs, log });
  results.load = loadAverage();
  return results;
}

/**
 * The first paint with 10,000 events in local storage (the build before the database) and in this
 * build's database, and each build's empty start, in turn round after round: in the page and on
 * the screen. Profiles are copied whole from templates seeded once.
 */
async function measureBefore({ app, testHost, beforeBuild, runs, log }) {
  const records = makeEvents(10000, 0, 's');
  const builds = { before: { app: join(beforeBuild, 'veloria-calendar'), testHost: join(beforeBuild, 'veloria-calendar-testhost') }, now: { app, testHost } };
  const templates = { 'before 0': freshProfile(), 'before 10000': freshProfile(), 'now 0': freshProfile(), 'now 10000': freshProfile() };
  try {
    for (const p of Object.values(templates)) p.env.NO_AT_BRIDGE = '1';
    const s = await session(builds.before.testHost, templates['before 10000'].env);
    try {
      await execAsync(s.driver, 'window.__seed = [];');
      for (let i = 0; i < records.length; i += 5000) await execAsync(s.driver, 'window.__seed.push(...args[0]);', records.slice(i, i + 5000));
      const stored = await execAsync(s.driver, `localStorage.setItem('cal.events', JSON.stringify(window.__seed)); window.__seed = null; return JSON.parse(localStorage.getItem('cal.events')).length;`);
      log(`before the database: ${stored} events in local storage`);
    } finally {
      await s.end();
    }
    await seed(testHost, templates['now 10000'], 10000, 0);
    const copy = (template) => {
      const p = freshProfile();
      p.env.NO_AT_BRIDGE = '1';
      cpSync(join(template.root, 'data'), join(p.root, 'data'), { recursive: true });
      return p;
    };
    const page = Object.fromEntries(Object.keys(templates).map((k) => [k, []]));
    const screen = Object.fromEntries(Object.keys(templates).map((k) => [k, []]));
    for (let round = -1; round < runs; round++) {
      for (const [key, template] of Object.entries(templates)) {
        const build = builds[key.split(' ')[0]];
        const p = copy(template);
        const q = copy(template);
        try {
          const ms = await pagePaint(build.testHost, p);
          const r = await measureLaunch({ command: build.app, env: q.env, idleMs: 200, timeoutMs: 120000 });
          if (round >= 0) {
            page[key].push(ms);
            screen[key].push(r.paintedMs);
          }
          log(`${round < 0 ? 'warm-up' : `run ${round + 1}`} ${key}: first paint in the page ${Math.round(ms)} ms, calendar painted ${Math.round(r.paintedMs)} ms`);
        } catch (err) {
          log(`${key}: ${err.message}`);
        } finally {
          p.remove();
          q.remove();
        }
      }
    }
    return Object.fromEntries(Object.keys(templates).map((k) => [k, { page: median(page[k]), screen: median(screen[k]), runs: page[k].length }]));
  } finally {
    for (const p of Object.values(templates)) p.remove();
  }
}
