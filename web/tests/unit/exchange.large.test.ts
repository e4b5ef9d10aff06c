// @vitest-environment happy-dom
// A very large file imports in one step: one storage write, one announced change, the right count.
import { describe, expect, it, vi } from 'vitest';


let fileText = '';
window.__veloriaHost = {
  invoke: async (cmd: string) => {
    if (cmd === 'dialog.open') return '/tmp/big.json';
    if (cmd === 'fs.readTextFile') return Buffer.from(fileText, 'utf8').toString('base64');
    return null;
  },
  listen: async () => 1,
};

const { importEvents } = await import('../../src/exchange/exchange');
const { events, subscribe } = await import('../../src/model/store');
const render = vi.fn();
subscribe(render);

document.body.innerHTML = '<div id="toasts" popover="manual"></div>';

const records = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `big${i}`, title: `Event ${i}`, date: '2025-06-01', start: '10:00' }));

describe('importing a large file', () => {
  it('adds 100,000 events with one write and one announced change', { timeout: 60_000 }, async () => {
    fileText = JSON.stringify({ app: 'veloria-calendar', version: 1, events: records(100_000) });
    const setItem = vi.spyOn(localStorage, 'setItem');
    await importEvents();
    expect(events).toHaveLength(100_000);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(render).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.toast span')?.textContent).toBe('Imported 100000 events');
    setItem.mockRestore();
  });

  it('keeps what was stored when storage cannot hold the larger list', { timeout: 60_000 }, async () => {
    localStorage.setItem('cal.events', '[{"id":"old"}]');
    const full = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fileText = JSON.stringify(records(10));
    const before = events.length;
    await importEvents();
    full.mockRestore();
    expect(localStorage.getItem('cal.events')).toBe('[{"id":"old"}]');
    // Nothing half-done: the list stays as stored, and nothing claims an import.
    expect(events.length).toBe(before);
    const toasts = [...document.querySelectorAll('.toast span')].map((t) => t.textContent);
    expect(toasts.at(-1)).toBe('Could not save: storage is full');
    expect(toasts.filter((t) => t === 'Imported 10 events')).toEqual([]);
  });
});
