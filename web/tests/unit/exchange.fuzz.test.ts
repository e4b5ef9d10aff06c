// @vitest-environment happy-dom
// Hostile and malformed files through the whole import path: nothing escapes, nothing stored is damaged.
// Drawing is left out here (a DOM render per file would dominate the run); the page tests check
// that hostile texts render as text.
import { describe, expect, it, vi } from 'vitest';


let nextFile = '';
window.__veloriaHost = {
  invoke: async (cmd: string) => {
    if (cmd === 'dialog.open') return '/tmp/fuzz.json';
    if (cmd === 'fs.readTextFile') return Buffer.from(nextFile, 'latin1').toString('base64');
    return null;
  },
  listen: async () => 1,
};

const { importEvents } = await import('../../src/exchange/exchange');
const { events, eventColors, subscribe } = await import('../../src/model/store');
const announced = vi.fn();
subscribe(announced);

// A small deterministic generator, so a failure can be replayed.
function rng(seed: number) {
  return () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
}

const hostile = [
  '<img src=x onerror="window.__pwned=1">',
  '"><script>window.__pwned=1</script>',
  "'; DROP TABLE events; --",
  '__proto__',
  'constructor',
  '\u0000\u202e\ud800',
  '{{n}}',
  '../../etc/passwd',
];

function value(r: () => number, depth: number): unknown {
  const k = Math.floor(r() * 11);
  if (depth > 3 && k > 6) return null;
  switch (k) {
    case 0: return null;
    case 1: return r() < 0.5;
    case 2: return Math.floor(r() * 200) - 100;
    case 3: return hostile[Math.floor(r() * hostile.length)];
    case 4: return 'x'.repeat(Math.floor(r() * 3000));
    case 5: return `${1000 + Math.floor(r() * 9000)}-${String(Math.floor(r() * 99)).padStart(2, '0')}-${String(Math.floor(r() * 99)).padStart(2, '0')}`;
    case 6: return `${String(Math.floor(r() * 30)).padStart(2, '0')}:${String(Math.floor(r() * 70)).padStart(2, '0')}`;
    case 7: return eventColors[Math.floor(r() * 8)];
    case 8: return [value(r, depth + 1), value(r, depth + 1)];
    default: return record(r, depth + 1);
  }
}

function record(r: () => number, depth: number): Record<string, unknown> {
  const keys = ['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind', '__proto__', 'extra'];
  const out: Record<string, unknown> = {};
  for (const key of keys) if (r() < 0.7) Object.defineProperty(out, key, { value: value(r, depth), enumerable: true, writable: true, configurable: true });
  if (r() < 0.5) out.title = hostile[Math.floor(r() * hostile.length)];
  if (r() < 0.5) out.date = '2025-06-' + String(1 + Math.floor(r() * 28)).padStart(2, '0');
  return out;
}

function file(r: () => number, i: number): string {
  switch (i % 6) {
    case 0: return JSON.stringify(Array.from({ length: Math.floor(r() * 8) }, () => record(r, 0)));
    case 1: return JSON.stringify({ events: Array.from({ length: Math.floor(r() * 8) }, () => record(r, 0)) });
    case 2: return JSON.stringify(value(r, 0));
    case 3: return '['.repeat(2000 + Math.floor(r() * 20000)) + ']'.repeat(10);
    case 4: {
      const t = JSON.stringify([record(r, 0)]);
      return t.slice(0, Math.floor(r() * t.length));
    }
    default: return String.fromCharCode(...Array.from({ length: 200 }, () => Math.floor(r() * 256)));
  }
}

document.body.innerHTML = '<div id="toasts" popover="manual"></div>';

describe('importing hostile files', () => {
  it('survives 1,200 generated files without damage to what was there', { timeout: 120_000 }, async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = rng(20251213);
    events.push({ id: 'keep', title: 'Keep me', loc: '', desc: '', date: '2025-06-01', allDay: true, start: '', end: '', color: '#1a73e8', repeat: 'none', remind: -1 });
    const before = JSON.stringify(events[0]);
    for (let i = 0; i < 1200; i++) {
      nextFile = file(r, i);
      const count = events.length;
      await expect(importEvents()).resolves.toBeUndefined();
      expect(events.length).toBeGreaterThanOrEqual(count);
    }
    expect(JSON.stringify(events[0])).toBe(before);
    const ids = events.map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const e of events) {
      expect(typeof e.title).toBe('string');
      expect(e.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      expect(e.allDay ? e.start === '' && e.end === '' : /^\d\d:\d\d$/.test(e.start)).toBe(true);
      expect(eventColors).toContain(e.color);
    }
    expect(events.length).toBeGreaterThan(100);
    expect(JSON.parse(localStorage.getItem('cal.events')!)).toHaveLength(events.length);
    expect(announced.mock.calls.length).toBeGreaterThan(0);
    expect(document.querySelectorAll('#toasts .toast span img, #toasts .toast span script')).toHaveLength(0);
  });
});
