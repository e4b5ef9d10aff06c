// A reminder at its time: the toast in the window, and a desktop notification that a real
// notification daemon (dunst) received on the session bus.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles, Profile } from './harness';
import { click, storedEvents, type, waitToast } from './ui';
import { alive, output, waitUntil } from './x11.mjs';

interface Notice {
  appname: string;
  summary: string;
  body: string;
}

/** dunst, started for this test only, owning org.freedesktop.Notifications on the session bus. */
async function startDaemon(profile: Profile) {
  const config = profile.file('dunst-config');
  mkdirSync(config);
  const proc = spawn('dunst', [], { env: { ...process.env, XDG_CONFIG_HOME: config }, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const errors: string[] = [];
  proc.stderr!.on('data', (d) => errors.push(String(d)));
  const owner = async () =>
    (await output('gdbus', [
      'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.freedesktop.Notifications',
    ]))?.match(/uint32 (\d+)/)?.[1];
  const owns = await waitUntil(async () => Number(await owner()) === proc.pid, 10000, 50);
  if (!owns) {
    proc.kill('SIGKILL');
    throw new Error(`dunst could not take the notification service (held by pid ${await owner()}): ${errors.join('')}`);
  }
  return {
    /** Everything that arrived: dunst keeps closed notifications in its history, so close them first. */
    async received(): Promise<Notice[]> {
      await output('dunstctl', ['close-all']);
      await waitUntil(async () => (await this.displayed()) === 0, 5000, 50);
      const history = JSON.parse((await output('dunstctl', ['history'])) ?? '{"data":[[]]}');
      return (history.data[0] ?? []).map((n: Record<string, { data: string }>) => ({
        appname: n.appname.data,
        summary: n.summary.data,
        body: n.body.data,
      }));
    },
    async displayed(): Promise<number> {
      return Number((await output('dunstctl', ['count', 'displayed']))?.trim() ?? 0);
    },
    stop() {
      if (alive(proc.pid!)) process.kill(proc.pid!, 'SIGKILL');
    },
  };
}

describe.skipIf(driverMissing)('reminders', () => {
  const fresh = freshProfiles();

  it('an event due now brings its reminder toast and a desktop notification with title, time and place', async () => {
    const profile = fresh();
    const daemon = await startDaemon(profile);
    try {
      // The page's clock starts at 10:20 on a Wednesday; the event at 10:24 with a five-minute
      // reminder is inside its window from the start, so the next 20-second check fires it
      // however long the steps before the save take (up to four minutes).
      const app = await AppSession.start(profile, { now: '2031-03-05T10:20:00' });
      // The notification service is allowed without any prompt.
      await app.waitFor(`Notification.permission === 'granted'`, 5000);
      const start = '10:24';

      await click(app, '[data-action="new"]');
      await app.waitFor(`document.getElementById('evDlg').open`);
      await app.driver.switchTo().activeElement().sendKeys('Call Mai');
      await type(app, '#evForm [name=loc]', 'Phone');
      // Set as typed text: WebKitGTK's time field does not take WebDriver keys reliably.
      await app.exec(
        `for (const [name, value] of [['start', arguments[0]], ['end', '']]) {
           const f = document.querySelector('#evForm [name=' + name + ']');
           f.value = value;
           f.dispatchEvent(new Event('input', { bubbles: true }));
         }`,
        start,
      );
      await click(app, '#evForm [name=remind]');
      await click(app, '#evForm [name=remind] option[value="5"]');
      // Nothing has reached the daemon before the event exists (after the save, a check may come at any moment).
      expect(await daemon.displayed()).toBe(0);
      await click(app, '#evForm button[type=submit]');
      await waitToast(app, 'Event saved');
      expect((await storedEvents(app))[0]).toMatchObject({ title: 'Call Mai', loc: 'Phone', date: '2031-03-05', start, remind: 5 });

      // The check runs every 20 seconds.
      const message = `Reminder: Call Mai (${start})`;
      await waitToast(app, message, 25000);
      await app.screenshot('reminder-toast');
      expect(await waitUntil(async () => (await daemon.displayed()) > 0, 5000)).toBe(true);
      expect(await daemon.received()).toEqual([{ appname: 'Veloria Calendar', summary: 'Call Mai', body: `${start} · Phone` }]);

      // Snooze takes the toast away; the same reminder does not fire twice in one day.
      await app.clickToastAction(message);
      await app.waitFor(`![...document.querySelectorAll('#toasts .toast:not(.out) span')].some((s) => s.textContent === ${JSON.stringify(message)})`);
      await app.quit();
    } finally {
      daemon.stop();
    }
  }, 300_000);
});
