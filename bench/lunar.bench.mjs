// Run: node bench/lunar.bench.mjs
//
// Cost of toLunar: a conversion that misses the cache (new-moon and solar-longitude series,
// months 11, leap month), one that hits it (a Map lookup), and converting every day of one
// year as a month view, the time grid and the holiday lookup do when the user pages through
// a year for the first time. The cache is emptied before each timed cold round only; the
// program itself never empties it.
import { runnerImport } from 'vite';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = fileURLToPath(new URL('../web/', import.meta.url));
const entry = fileURLToPath(new URL('../web/src/model/lunar.ts', import.meta.url));
const { toLunar, lunarCache } = (await runnerImport(entry, { root, logLevel: 'error' })).module;

let seed = 7;
const rnd = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), Math.floor((seed / 2147483648) * n));

// 4000 distinct days spread over 1900..2100, in random order.
const picked = new Map();
while (picked.size < 4000) {
  const t = new Date(1900 + rnd(201), rnd(12), 1 + rnd(28));
  picked.set(t.getTime(), t);
}
const sample = [...picked.values()];
const year = [];
for (let t = new Date(2025, 0, 1); t.getFullYear() === 2025; t = new Date(2025, t.getMonth(), t.getDate() + 1)) year.push(t);

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
let sink = 0;

function cold(dates) {
  lunarCache.clear();
  const t0 = performance.now();
  for (const d of dates) sink += toLunar(d).d;
  return performance.now() - t0;
}
function warm(dates, repeat) {
  const t0 = performance.now();
  for (let r = 0; r < repeat; r++) for (const d of dates) sink += toLunar(d).d;
  return performance.now() - t0;
}

// Let the JIT settle before measuring.
for (let i = 0; i < 3; i++) cold(sample);

const rounds = 7;
const uncached = median(Array.from({ length: rounds }, () => cold(sample))) / sample.length;
cold(sample);
const cached = median(Array.from({ length: rounds }, () => warm(sample, 50))) / (sample.length * 50);
const yearCold = median(Array.from({ length: rounds }, () => cold(year)));
const yearWarm = median(Array.from({ length: rounds }, () => warm(year, 1)));

const us = (ms) => `${(ms * 1000).toFixed(2)} µs`;
const rows = [
  ['toLunar, cache miss (one day)', us(uncached)],
  ['toLunar, cache hit (one day)', us(cached)],
  ['every day of 2025, empty cache (365 days)', `${yearCold.toFixed(2)} ms`],
  ['every day of 2025, again from the cache', `${yearWarm.toFixed(3)} ms`],
];
const w = Math.max(...rows.map((r) => r[0].length));
console.log(`lunar conversion (node ${process.version}, median of ${rounds} rounds)`);
for (const [k, v] of rows) console.log(`  ${k.padEnd(w)}  ${v.padStart(10)}`);
if (sink === 0) console.log('');
