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
    expect(save.args).toMatchObject({
      defaultPath: 'veloria-calendar-2025-03-14.json',
      filters: [{ name: 'JSON', extensions: ['json'] }, { name: 'iCalendar (*.ics)', extensions: ['ics'] }],
    });
    const write = calls.find((c) => c.cmd === 'fs.writeTextFile')!;
    expect(write.args.path).toBe('/home/me/out.json');
    expect(JSON.parse(write.args.text as string)).toEqual({ app: 'veloria-calendar', version: 1, events: [stored] });
    await app.close();
  });

  it('writes nothing and says nothing when the save dialog is cancelled', async () => {
    const app = await openApp({ host: { answers: { 'dialog.save': null } } });
    await settingsButton(app.page, 'export');
    // The answer comes back at once; one more task and everything the export does after it has run.
    await expect.poll(async () => (await app.hostCalls()).map((c) => c.cmd)).toContain('dialog.save');
    await app.page.evaluate(() => new Promise((r) => setTimeout(r)));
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

describe('iCalendar files', () => {
  const crlf = (...lines: string[]) => lines.join('\r\n') + '\r\n';
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const ics = crlf(
    'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//test//EN',
    'BEGIN:VEVENT', 'UID:lesson-1@school.example', 'DTSTAMP:20250101T000000Z', 'DTSTART:20250314T090000Z', 'DTEND:20250314T100000Z',
    `SUMMARY:${hostile}`, `LOCATION:${hostile}`, 'RRULE:FREQ=WEEKLY;COUNT=3', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:trip@school.example', 'DTSTAMP:20250101T000000Z', 'DTSTART;VALUE=DATE:20250314', 'DTEND;VALUE=DATE:20250316',
    'SUMMARY:Trip', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:every-second@school.example', 'DTSTAMP:20250101T000000Z', 'DTSTART:20250314T090000Z', 'RRULE:FREQ=SECONDLY', 'SUMMARY:x', 'END:VEVENT',
    'END:VCALENDAR',
  );

  it('imports by content (whatever the name), shows markup as text, and a second import adds nothing', { timeout: 90_000 }, async () => {
    const app = await openApp({
      now: new Date(2025, 2, 14, 8),
      storage: { 'cal.settings': JSON.stringify({ lang: 'en' }) },
      host: { answers: { 'dialog.open': '/school/timetable.txt', 'fs.readTextFile': b64(ics) } },
    });
    const p = app.page;
    // The reader comes in its own chunk, fetched only now (a module loaded with the page would not be fetched again).
    const requested: string[] = [];
    p.on('request', (r) => requested.push(r.url()));
    await settingsButton(p, 'import');
    await p.waitForSelector('.toast');
    expect(await p.textContent('.toast span')).toBe('Imported 2 events (1 skipped)');
    expect(requested.filter((u) => /\/assets\/ics\.js$/.test(u))).toHaveLength(1);
    const open = (await app.hostCalls()).find((c) => c.cmd === 'dialog.open')!;
    expect(open.args).toMatchObject({ multiple: false, filters: [{ name: 'Calendar files (*.ics, *.json)', extensions: ['ics', 'json'] }] });
    const chips = await p.$$eval('#view .chip', (c) => c.map((e) => e.textContent));
    expect(chips).toContain('Trip');
    expect(chips.some((t) => t!.endsWith(hostile))).toBe(true);
    expect(await p.$('#app img')).toBeNull();
    expect(await p.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    const stored = await p.evaluate(() => localStorage.getItem('cal.events'));

    // The longer toast covers the button: wait for it to go, as a user would.
    await p.waitForSelector('.toast', { state: 'detached', timeout: 20000 });
    await p.click('#setDlg [data-action=import]');
    const again = 'Imported 0 events (2 unchanged, 1 skipped)';
    await p.waitForFunction((t) => [...document.querySelectorAll('.toast span')].some((e) => e.textContent === t), again);
    expect(await p.evaluate(() => localStorage.getItem('cal.events'))).toBe(stored);
    await app.close();
  });

  it.each([
    ['en', 'That calendar file is damaged or incomplete'],
    ['vi', 'Tệp lịch bị hỏng hoặc không đầy đủ'],
  ])('refuses a cut-off calendar file and changes nothing (%s)', { timeout: 60_000 }, async (lang, message) => {
    const app = await openApp({
      storage: { 'cal.events': JSON.stringify([stored]), 'cal.settings': JSON.stringify({ lang }) },
      host: { answers: { 'dialog.open': '/in.ics', 'fs.readTextFile': b64(ics.slice(0, 200)) } },
    });
    await settingsButton(app.page, 'import');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe(message);
    expect(await app.page.evaluate(() => localStorage.getItem('cal.events'))).toBe(JSON.stringify([stored]));
    await app.close();
  });

  it('exports .ics from its own button: suggested .ics name, both formats offered, CRLF iCalendar text', { timeout: 60_000 }, async () => {
    const app = await openApp({
      now: new Date(2025, 2, 14, 10),
      storage: { 'cal.events': JSON.stringify([stored]), 'cal.settings': JSON.stringify({ lang: 'en' }) },
      host: { answers: { 'dialog.save': '/home/me/cal.ics', 'fs.writeTextFile': null } },
    });
    await settingsButton(app.page, 'exportIcs');
    await app.page.waitForSelector('.toast');
    expect(await app.page.textContent('.toast span')).toBe('Exported 1 events');
    const calls = await app.hostCalls();
    expect(calls.find((c) => c.cmd === 'dialog.save')!.args).toMatchObject({
      defaultPath: 'veloria-calendar-2025-03-14.ics',
      filters: [{ name: 'iCalendar (*.ics)', extensions: ['ics'] }, { name: 'JSON', extensions: ['json'] }],
    });
    const text = calls.find((c) => c.cmd === 'fs.writeTextFile')!.args.text as string;
    expect(text).toMatch(/^BEGIN:VCALENDAR\r\nVERSION:2\.0\r\n/);
    expect(text).toContain('\r\nUID:e1@veloria.calendar\r\n');
    expect(text).toContain('\r\nSUMMARY:Standup\r\n');
    await app.close();
  });

  it('the JSON button writes .ics when the user picks a name ending .ics', { timeout: 60_000 }, async () => {
    const app = await openApp({
      storage: { 'cal.events': JSON.stringify([stored]) },
      host: { answers: { 'dialog.save': '/home/me/picked.ICS', 'fs.writeTextFile': null } },
    });
    await settingsButton(app.page, 'export');
    await app.page.waitForSelector('.toast');
    const write = (await app.hostCalls()).find((c) => c.cmd === 'fs.writeTextFile')!;
    expect(write.args.text as string).toMatch(/^BEGIN:VCALENDAR\r\n/);
    await app.close();
  });
});
