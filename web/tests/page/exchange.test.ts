import { afterAll, describe, expect, it } from 'vitest';
import { closeBrowser, openApp } from './harness';

afterAll(closeBrowser);

const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64');

const stored = {
  id: 'e1',
  title: 'Standup',
  loc: '',
  desc: '',
  date: '2025-03-14',
  allDay: false,
  start: '09:00',
  end: '09:15',
  color: '#1a73e8',
  repeat: 'none',
  remind: -1,
};

async function settingsButton(page: import('playwright-core').Page, action: string) {
  await page.click('[data-action=settings]');
  await page.click(`#setDlg [data-action=${action}]`);
}

describe('export and import through the host', () => {
  it('exports every event to the chosen path with the default name', async () => {
    const app = await openApp({
      now: new Date(2025, 2, 14, 10),
      storage: { 'cal.events': JSON.stringify([stored]) },
      host: { answers: { 'dialog.save': '/home/me/out.json', 'fs.writeTextFile': null } },
    });
    await settingsButton(app.page, 'export');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Exported 1 events');
    const calls = await app.hostCalls();
    const save = calls.find((c) => c.cmd === 'dialog.save')!;
    expect(save.args).toMatchObject({ defaultPath: 'veloria-calendar-2025-03-14.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
    const write = calls.find((c) => c.cmd === 'fs.writeTextFile')!;
    expect(write.args.path).toBe('/home/me/out.json');
    expect(JSON.parse(write.args.text as string)).toEqual({ app: 'veloria-calendar', version: 1, events: [stored] });
    await app.close();
  });

  it('writes nothing and says nothing when the save dialog is cancelled', async () => {
    const app = await openApp({ host: { answers: { 'dialog.save': null } } });
    await settingsButton(app.page, 'export');
    await app.page.waitForTimeout(300);
    expect((await app.hostCalls()).map((c) => c.cmd)).not.toContain('fs.writeTextFile');
    expect(await app.page.$('.toast')).toBeNull();
    await app.close();
  });

  it('reports a failed write', async () => {
    const app = await openApp({
      host: { answers: { 'dialog.save': '/x.json', 'fs.writeTextFile': { error: 'forbidden path: /x.json' } } },
    });
    await settingsButton(app.page, 'export');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Could not export the events');
    await app.close();
  });

  it('imports hostile texts and ids and shows them as text', async () => {
    const file = JSON.stringify([
      { id: '"><img src=x onerror="window.__pwned=1">', title: '<img src=x onerror="window.__pwned=1">', date: '2025-03-14', loc: '<b>x</b>', allDay: true },
      { id: "'><script>window.__pwned=1</script>", title: '<script>window.__pwned=1</script>', date: '2025-03-14', start: '10:00' },
    ]);
    const app = await openApp({
      now: new Date(2025, 2, 14, 8),
      host: { answers: { 'dialog.open': '/in.json', 'fs.readTextFile': b64(file) } },
    });
    await settingsButton(app.page, 'import');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Imported 2 events');
    const p = app.page;
    expect(await p.$$eval('#view .chip', (c) => c.map((e) => e.textContent))).toEqual([
      '<img src=x onerror="window.__pwned=1">',
      '10:00 <script>window.__pwned=1</script>',
    ]);
    expect(await p.$('#app img')).toBeNull();
    expect(await p.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await p.evaluate(() => (window as any).__storeEvents().length)).toBe(2);
    await app.close();
  });

  it.each([
    ['not JSON', 'nope'],
    ['an object without events', '{"app":"x"}'],
    ['null', 'null'],
  ])('refuses a file that is %s and leaves the list alone', async (_name, text) => {
    const app = await openApp({
      storage: { 'cal.events': JSON.stringify([stored]) },
      host: { answers: { 'dialog.open': '/in.json', 'fs.readTextFile': b64(text) } },
    });
    await settingsButton(app.page, 'import');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Could not read that file');
    expect(await app.page.evaluate(() => (window as any).__storeEvents())).toEqual([stored]);
    // The list kept in local storage before the database stays as it was.
    expect(await app.page.evaluate(() => localStorage.getItem('cal.events'))).toBe(JSON.stringify([stored]));
    await app.close();
  });

  it('says "Imported 0 events" for an empty array', async () => {
    const app = await openApp({ host: { answers: { 'dialog.open': '/in.json', 'fs.readTextFile': b64('[]') } } });
    await settingsButton(app.page, 'import');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Imported 0 events');
    await app.close();
  });
});
