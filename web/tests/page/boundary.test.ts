import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

describe('content security policy', () => {
  // A server on another port is another origin: nothing may reach it from the page.
  let other: Server;
  let otherUrl = '';
  const received: string[] = [];
  beforeAll(async () => {
    other = createServer((req, res) => {
      received.push(req.url ?? '');
      res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'image/png' }).end();
    });
    await new Promise<void>((ok) => other.listen(0, '127.0.0.1', ok));
    const addr = other.address();
    otherUrl = `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}`;
  });
  afterAll(() => new Promise<void>((ok) => other.close(() => ok())));

  it('blocks images, fetch and beacons to another origin, and inline scripts', async () => {
    const app = await openApp();
    const outcome = await app.page.evaluate(async (url) => {
      const img = new Image();
      const loaded = new Promise<string>((ok) => {
        img.onload = () => ok('loaded');
        img.onerror = () => ok('blocked');
      });
      img.src = `${url}/pixel.png`;
      const fetched = await fetch(`${url}/data`).then(
        () => 'fetched',
        () => 'blocked',
      );
      let beacon = 'blocked';
      try {
        if (navigator.sendBeacon(`${url}/beacon`, 'x')) beacon = 'queued';
      } catch {}
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.body.append(inline);
      return { img: await loaded, fetched, beacon, inline: (window as any).__inlineRan === true };
    }, otherUrl);
    await new Promise((ok) => setTimeout(ok, 300));
    expect(outcome).toMatchObject({ img: 'blocked', fetched: 'blocked', inline: false });
    expect(received).toEqual([]);
    // The page itself still draws and styles: the calendar and its coloured chips are there.
    expect(await app.page.locator('.cell').count()).toBe(42);
    await app.close();
  });
});

describe('stored values are untrusted when drawn', () => {
  it('draws a calendar whose stored title and language are objects that cannot become text', async () => {
    const hostile = { toString: 0, valueOf: 0 };
    const events = [
      { id: 'a', title: hostile, loc: hostile, desc: '', date: '2025-03-14', allDay: false, start: '09:00', end: '10:00', color: hostile, repeat: 'none', remind: -1 },
      { id: 'b', title: 'Plain', loc: '', desc: '', date: '2025-03-14', allDay: true, start: '', end: '', color: '#1a73e8', repeat: 'none', remind: -1 },
    ];
    const errors: string[] = [];
    const app = await openApp({
      storage: { 'cal.events': JSON.stringify(events), 'cal.settings': JSON.stringify({ lang: hostile, view: 'month', theme: hostile, seed: hostile }) },
      now: new Date(2025, 2, 14, 8),
    });
    app.page.on('pageerror', (e) => errors.push(String(e)));
    const { page } = app;
    expect(await page.textContent('#title')).toBe('March 2025');
    expect(await page.textContent('#view .cell[data-date="2025-03-14"]')).toContain('Plain');
    for (const v of ['week', 'day', 'agenda']) {
      await page.click(`#views [data-v=${v}]`);
      expect(await page.locator('#view').innerHTML()).toContain('Plain');
    }
    expect(errors).toEqual([]);
    await app.close();
  }, 90000);
});
