// Run: node bench/events.bench.mjs
//
// Time of eventsOn for the 174 days one render asks for (42 month cells, 42 mini-month cells,
// 60 agenda days, 30 upcoming days; here 174 consecutive days from Monday 24 February 2025), at
// 1,000, 10,000 and 100,000 events, against a plain full scan (every record expanded over the day,
// then a stable sort) in the same run. Two deterministic mixes: "plain" has 95 % one-off events
// over 2024-2026, the rest daily, weekly, monthly and yearly series, 20 % all-day; "rules" is the
// same list with the later capabilities (trips over several days, nights past midnight, every N
// days/weeks/months, several weekdays, weekday positions, lunar anniversaries, ends by date and
// count, left-out days and replaced occurrences).
//   cold  - the first 174 calls after the list changed, including the rebuild of the day index
//   warm  - 174 calls on an unchanged list
//   scan  - the full scan; at 10,000 and 100,000 events it runs on every k-th day only and is
//           scaled to 174 days (marked ~), since it takes minutes otherwise
// Every day that both run is checked to give the same events in the same order.
import { runnerImport } from 'vite';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = fileURLToPath(new URL('../web/', import.meta.url));
const entry = fileURLToPath(new URL('./events.entry.ts', import.meta.url));
// The store's operations render and toast; eventsOn touches neither, but loading needs no DOM.
const { events, eventsChanged, eventsOn, randomEvents, referenceScan } = (await runnerImport(entry, { root, logLevel: 'error' })).module;

const DAYS = 174;
const days = Array.from({ length: DAYS }, (_, i) => new Date(2025, 1, 24 + i));

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[s.length >> 1];
}

function timeRound(fn, reps) {
  const ms = [];
  for (let r = 0; r < reps; r++) {
    const t0 = performance.now();
    fn();
    ms.push(performance.now() - t0);
  }
  return median(ms);
}

const ids = (list) => list.map((e) => e.id).join(' ');

console.log(`eventsOn over ${DAYS} days (ms for all ${DAYS} calls; median of repeated rounds)`);
console.log('mix     events     cold      warm   per day      scan   per day   speed-up   events/day   same');
for (const [mix, n, step] of [
  ['plain', 1_000, 1],
  ['rules', 1_000, 1],
  ['plain', 10_000, 3],
  ['rules', 10_000, 3],
  ['plain', 100_000, 29],
  ['rules', 100_000, 29],
]) {
  events.splice(0, events.length, ...randomEvents(n, 2025, mix === 'plain' ? 'realistic' : 'rules'));
  eventsChanged();
  const cold = timeRound(() => {
    eventsChanged();
    for (const d of days) eventsOn(d);
  }, n >= 100_000 ? 5 : 15);
  const warm = timeRound(() => {
    for (const d of days) eventsOn(d);
  }, n >= 100_000 ? 10 : 30);

  const sample = days.filter((_, i) => i % step === 0);
  const scanRounds = n >= 10_000 ? 1 : 3;
  const scanSample = timeRound(() => {
    for (const d of sample) referenceScan(events, d);
  }, scanRounds);
  const scan = (scanSample * DAYS) / sample.length;

  let same = true;
  let found = 0;
  for (const d of sample) {
    const a = eventsOn(d);
    found += a.length;
    if (ids(a) !== ids(referenceScan(events, d))) same = false;
  }
  const approx = step > 1 ? '~' : ' ';
  console.log(
    `${mix.padEnd(5)} ${String(n).padStart(7)} ${cold.toFixed(2).padStart(8)} ${warm.toFixed(2).padStart(9)} ${(warm / DAYS).toFixed(3).padStart(9)}` +
      ` ${approx}${scan.toFixed(0).padStart(8)} ${approx}${(scan / DAYS).toFixed(2).padStart(7)} ${(scan / warm).toFixed(0).padStart(9)}x` +
      ` ${(found / sample.length).toFixed(1).padStart(12)}   ${same ? 'yes' : 'NO'}`,
  );
  if (!same) process.exitCode = 1;
}
