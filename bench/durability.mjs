// How long after a change of local storage a SIGKILL of the whole program (host, web and
// network process at once) can still lose it. Used by bench/run.mjs.
//
// Method: the test build of the host under WebKitWebDriver, a fresh profile per trial. The page
// stores one key (executeScript returns once setItem has run in the web process); after D ms
// every process of the app gets SIGKILL; the next start reads the key back.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import webdriver from 'selenium-webdriver';
import { alive, processTree, signalTree, sleep, waitUntil } from '../tests/app/x11.mjs';
import { freshProfile } from './startup.mjs';

async function freePort() {
  return new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

/** The test build under WebKitWebDriver on `env`'s profile, once its window is shown. */
export async function session(testHost, env) {
  const port = await freePort();
  const driverProc = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore', detached: true });
  await waitUntil(async () => {
    try {
      return (await fetch(`http://127.0.0.1:${port}/status`)).ok;
    } catch {
      return false;
    }
  }, 15000, 50);
  const driver = await new webdriver.Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'veloria-calendar', 'webkitgtk:browserOptions': { binary: testHost, args: ['--automation'] } })
    .build();
  const app = processTree(driverProc.pid).find((p) => p.comm.startsWith('veloria'));
  await waitUntil(async () => (await driver.executeScript('return document.visibilityState')) === 'visible', 20000, 50);
  const end = async () => {
    const pids = processTree(driverProc.pid).map((p) => p.pid);
    try {
      await driver.close();
    } catch {}
    await waitUntil(() => pids.filter((p) => p !== driverProc.pid).every((p) => !alive(p)), 10000, 20);
    try {
      await driver.quit();
    } catch {}
    signalTree(driverProc.pid, 'SIGKILL');
  };
  return { driver, appPid: app?.pid, end, driverPid: driverProc.pid };
}

/** Trials per delay; returns [{ delayMs, kept, trials }]. */
export async function measureDurability(testHost, delays, trials) {
  const rows = [];
  for (const delayMs of delays) {
    let kept = 0;
    for (let t = 0; t < trials; t++) {
      const profile = freshProfile();
      profile.env.NO_AT_BRIDGE = '1';
      try {
        const first = await session(testHost, profile.env);
        const tree = processTree(first.appPid).map((p) => p.pid);
        await first.driver.executeScript(`localStorage.setItem('probe', 'written')`);
        if (delayMs) await sleep(delayMs);
        signalTree(first.appPid, 'SIGKILL');
        await waitUntil(() => tree.every((p) => !alive(p)), 5000, 10);
        await first.end();
        const second = await session(testHost, profile.env);
        if ((await second.driver.executeScript(`return localStorage.getItem('probe')`)) === 'written') kept++;
        await second.end();
      } finally {
        profile.remove();
      }
    }
    rows.push({ delayMs, kept, trials });
  }
  return rows;
}
