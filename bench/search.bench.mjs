// Run: node bench/search.bench.mjs
//
// Time of one runSearch (scan of `events`, selection of the eight earliest, result markup) over
// 10,000 and 100,000 events, for a query that matches nothing (every record's text is lower-cased
// and searched), rare and common ones, one that spans two fields and one with an accent.
// The page's #results element is replaced by a plain object, so the browser's HTML parsing of
// the (at most eight) results is not included.
// Columns: median wall time and median CPU time of the process for one call, in ms.
import { runnerImport } from 'vite';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = fileURLToPath(new URL('../web/', import.meta.url));
const entry = fileURLToPath(new URL('./search.entry.ts', import.meta.url));

const results = { innerHTML: '', hidden: true };
globalThis.document = { getElementById: (id) => (id === 'results' ? results : null) };

const { runSearch, events } = (await runnerImport(entry, { root, logLevel: 'error' })).module;

// Deterministic, realistic mix: mostly single events over five years, some series.
let seed = 42;
// High bits only: the low bits of this generator repeat with a short period.
const rnd = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), Math.floor((seed / 2147483648) * n));
const words = ['Team', 'lunch', 'meeting', 'Dentist', 'Họp', 'phòng', 'Gym', 'review', 'Call', 'Mẹ', 'Standup', 'Tết', 'trip', 'project', 'Sprint', 'Yoga'];
const places = ['', '', '', 'Room 4', 'Hà Nội', 'Office', 'Café Sài Gòn'];
const repeats = ['none', 'none', 'none', 'none', 'none', 'none', 'none', 'none', 'daily', 'weekly', 'monthly', 'yearly'];
const pad = (n) => String(n).padStart(2, '0');

function makeEvents(n) {
  const list = [];
  for (let i = 0; i < n; i++) {
    const allDay = rnd(6) === 0;
    const h = 6 + rnd(14);
    list.push({
      id: `b${i.toString(36)}`,
      title: `${words[rnd(words.length)]} ${words[rnd(words.length)]} ${i}`,
      loc: places[rnd(places.length)],
      desc: rnd(3) ? '' : `${words[rnd(words.length)]} notes about ${words[rnd(words.length)]}`,
      date: `${2022 + rnd(5)}-${pad(1 + rnd(12))}-${pad(1 + rnd(28))}`,
      allDay,
      start: allDay ? '' : `${pad(h)}:${pad(rnd(4) * 15)}`,
      end: allDay ? '' : `${pad(h + 1)}:00`,
      color: '#1a73e8',
      repeat: repeats[rnd(repeats.length)],
      remind: -1,
    });
  }
  return list;
}

const queries = [
  ['no match', 'zzqx'],
  ['rare ("4242")', '4242'],
  ['common ("e")', 'e'],
  ['two fields', 'lunch room'],
  ['accented ("họp")', 'họp'],
];

const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];

// Wall time, and the process's CPU time, which a busy machine inflates less.
function time(query, reps) {
  runSearch(query); // warm-up
  const wall = [];
  const cpu = [];
  for (let r = 0; r < reps; r++) {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    runSearch(query);
    wall.push(performance.now() - t0);
    const c = process.cpuUsage(c0);
    cpu.push((c.user + c.system) / 1000);
  }
  return { wall: median(wall), cpu: median(cpu) };
}

console.log('runSearch, one call: median ms over repeated calls');
console.log('events    query                 wall     cpu   shown');
for (const n of [10_000, 100_000]) {
  events.splice(0, events.length, ...makeEvents(n));
  for (const [name, q] of queries) {
    const { wall, cpu } = time(q, n > 10_000 ? 21 : 41);
    const shown = (results.innerHTML.match(/class="res"/g) ?? []).length;
    console.log(`${String(n).padStart(7)}   ${name.padEnd(18)} ${wall.toFixed(2).padStart(7)} ${cpu.toFixed(2).padStart(7)}   ${shown}`);
  }
}
