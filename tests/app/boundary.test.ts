// The bridge and the page's policy in the real window: hostile messages cost a refusal, and
// nothing leaves the page for another origin.
import { createServer } from 'node:http';
import { describe, expect, it } from 'vitest';
import { AppSession, driverMissing, freshProfiles } from './harness';
import { alive, sleep } from './x11.mjs';

describe.skipIf(driverMissing)('the host boundary', () => {
  const fresh = freshProfiles();

  it('refuses a message nested 200,000 levels deep and answers the next call', async () => {
    const app = await AppSession.start(fresh());
    const answers = await app.execAsync<string[]>(`
      const post = (text) => window.webkit.messageHandlers.veloria.postMessage(text).then(() => 'answered', (e) => String(e && e.message || e));
      const deep = '['.repeat(200000) + ']'.repeat(200000);
      return [
        await post('{"cmd":"window.hide","args":' + deep + '}'),
        await post('{"cmd":"window.isVisible","args":{"label":"main","x":' + deep + '}}'),
      ];`);
    expect(answers).toEqual(['command not allowed: window.hide', 'host call nested too deeply']);
    expect(alive(app.pid)).toBe(true);
    expect(await app.invoke('window.isVisible', { label: 'main' })).toBe(true);
    await app.quit();
  });

  it('lets no image, fetch or beacon reach another origin', async () => {
    const received: string[] = [];
    const server = createServer((req, res) => {
      received.push(req.url ?? '');
      res.writeHead(200, { 'access-control-allow-origin': '*' }).end();
    });
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    const addr = server.address();
    const url = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}`;
    try {
      const app = await AppSession.start(fresh());
      const outcome = await app.execAsync<Record<string, string>>(`
        const url = args[0];
        const img = new Image();
        const loaded = new Promise((ok) => { img.onload = () => ok('loaded'); img.onerror = () => ok('blocked'); });
        img.src = url + '/pixel.png';
        const fetched = await fetch(url + '/data').then(() => 'fetched', () => 'blocked');
        let beacon = 'blocked';
        try { if (navigator.sendBeacon(url + '/beacon', 'x')) beacon = 'queued'; } catch {}
        return { img: await loaded, fetched, beacon };`, url);
      await sleep(500);
      expect(outcome).toMatchObject({ img: 'blocked', fetched: 'blocked' });
      expect(received).toEqual([]);
      // The page itself still runs under the policy: the calendar is drawn and styled.
      expect(await app.exec<number>(`return document.querySelectorAll('#view .cell').length`)).toBe(42);
      await app.quit();
    } finally {
      server.close();
    }
  });
});
