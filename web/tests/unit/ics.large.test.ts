// @vitest-environment happy-dom
// Importing iCalendar files through the Import button: a very large file in one write and one
// announced change (one render); files that are refused change nothing and say why.
process.env.TZ = 'Europe/Berlin';
import { describe, expect, it, vi } from 'vitest';


let fileBytes = new Uint8Array();
let readArgs: Record<string, unknown> = {};
let refusal = '';
window.__veloriaHost = {
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    if (cmd === 'dialog.open') return '/tmp/in.ics';
    if (cmd === 'fs.readTextFile') {
      readArgs = args;
      if (refusal) throw new Error(refusal);
      return Buffer.from(fileBytes).toString('base64');
    }
    return null;
  },
  listen: async () => 1,
};

const { importEvents, MAX_IMPORT_BYTES } = await import('../../src/exchange/exchange');
const { events, subscribe } = await import('../../src/model/store');
// The frame renders on every announced change.
const render = vi.fn();
subscribe(render);
document.body.innerHTML = '<div id="toasts" popover="manual"></div>';
// Every toast shown, in order (a toast leaves after a few seconds; a slow run must not lose one).
const shown: string[] = [];
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n instanceof HTMLElement && n.classList.contains('toast')) shown.push(n.querySelector('span')!.textContent!);
}).observe(document.getElementById('toasts')!, { childList: true });
// The reading note's progress, as it counts up.
const progress: number[] = [];
new MutationObserver(() => {
  const m = /… (\d+)%$/.exec(document.querySelector('#toasts .toast span')?.textContent ?? '');
  if (m && Number(m[1]) !== progress.at(-1)) progress.push(Number(m[1]));
}).observe(document.getElementById('toasts')!, { childList: true, subtree: true, characterData: true });
const toasts = async () => {
  await new Promise((r) => setTimeout(r, 0));
  return shown.slice();
};

function calendar(n: number): Uint8Array {
  const parts = ['BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n'];
  for (let i = 0; i < n; i++) {
    const day = String(1 + (i % 28)).padStart(2, '0');
    parts.push(`BEGIN:VEVENT\r\nUID:e${i}@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:202602${day}T090000Z\r\nSUMMARY:Event ${i}\r\nEND:VEVENT\r\n`);
  }
  parts.push('END:VCALENDAR\r\n');
  return new TextEncoder().encode(parts.join(''));
}

describe('importing iCalendar files', () => {
  it('adds 100,000 VEVENTs with one write and one render, and again finds them all', { timeout: 300_000 }, async () => {
    fileBytes = calendar(100_000);
    const setItem = vi.spyOn(localStorage, 'setItem');
    await importEvents();
    expect(events).toHaveLength(100_000);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(render).toHaveBeenCalledTimes(1);
    // Large files say that they are being read before the page gets busy.
    expect(await toasts()).toEqual(['Reading the calendar file…', 'Imported 100000 events']);
    // Read in steps: the page paints between them, and the note counts up.
    expect(progress.length).toBeGreaterThan(1);
    expect(progress).toEqual([...progress].sort((a, b) => a - b));
    expect(progress.every((p) => p >= 0 && p < 100)).toBe(true);
    await importEvents();
    expect(events).toHaveLength(100_000);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect((await toasts()).at(-1)).toBe('Imported 0 events (100000 unchanged)');
    setItem.mockRestore();
  });

  it('asks the host for at most the limit, and a file the host refuses as too large is named so', async () => {
    refusal = 'too large: 70000000 bytes';
    await importEvents();
    refusal = '';
    expect(readArgs).toEqual({ path: '/tmp/in.ics', maxBytes: MAX_IMPORT_BYTES });
    expect((await toasts()).at(-1)).toBe('That file is too large to import (over 160 MB)');
  });

  it.each([
    ['larger than the limit', () => new Uint8Array(MAX_IMPORT_BYTES + 1).fill(0x41), 'That file is too large to import (over 160 MB)'],
    ['binary after a calendar header', () => new Uint8Array([...new TextEncoder().encode('BEGIN:VCALENDAR\r\n'), 0, 0xff, 0xfe]), 'That calendar file is damaged or incomplete'],
    ['unbalanced', () => new TextEncoder().encode('BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n'), 'That calendar file is damaged or incomplete'],
    ['neither iCalendar nor JSON', () => new TextEncoder().encode('hello'), 'Could not read that file'],
  ])('a file %s changes nothing and says so', { timeout: 120_000 }, async (_name, bytes, message) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fileBytes = bytes();
    const before = localStorage.getItem('cal.events');
    const count = events.length;
    await importEvents();
    expect((await toasts()).at(-1)).toBe(message);
    expect(localStorage.getItem('cal.events')).toBe(before);
    expect(events).toHaveLength(count);
  });

  it.each([
    [
      'an event file',
      (loc: string, desc: string) =>
        JSON.stringify({ app: 'veloria-calendar', version: 1, events: [{ id: 'x', title: 'Long', loc, desc, date: '2026-02-01' }, { id: 'y', title: 'Short', desc: '', date: '2026-02-02' }] }),
    ],
    [
      'an iCalendar file',
      (loc: string, desc: string) =>
        `BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:x@t\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260201\r\nSUMMARY:Long\r\nLOCATION:${loc}\r\nDESCRIPTION:${desc}\r\nEND:VEVENT\r\n` +
        'BEGIN:VEVENT\r\nUID:y@t\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260202\r\nSUMMARY:Short\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n',
    ],
  ])('cuts the long texts of %s on code points, keeps the event and says how many were shortened', { timeout: 120_000 }, async (_name, file) => {
    events.length = 0;
    // A place of emoji whose cut falls inside a pair, and a description of 500,000 combining marks.
    fileBytes = new TextEncoder().encode(file('x' + '😀'.repeat(600), 'a' + '\u0301'.repeat(500_000)));
    await importEvents();
    expect((await toasts()).at(-1)).toBe('Imported 2 events (1 simplified)');
    const long = events.find((e) => e.date === '2026-02-01')!;
    expect(long.loc).toBe('x' + '😀'.repeat(499));
    expect(long.desc).toBe('a' + '\u0301'.repeat(99_999));
    expect(events.find((e) => e.date === '2026-02-02')!.title).toBe('Short');
  });
});
