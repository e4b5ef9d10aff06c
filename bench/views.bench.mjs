// Run: node bench/views.bench.mjs
//
// Time of each view renderer (markup text only, as render() asks for it) and of a whole render
// (the current view + mini month + upcoming list) for 1,000, 10,000 and 100,000 events.
// The mix is deterministic: mostly one-off events spread over five years (2023-2027) with
// 45 % of the series weekly, the rest daily, monthly and yearly; lunar dates and holidays on.
// "first" is the first whole month render after the list changed (it includes the store rebuilding
// its day index); the other columns are medians over repeated renders of the same state (best of
// three rounds). "rows" is the number of event rows the agenda writes, for scale.
// Mix "rules" is the same list with the later capabilities (trips over several days, nights past
// midnight, intervals, several weekdays, weekday positions, lunar anniversaries, ends, left-out
// days and replaced occurrences), next to the plain one.
import { runnerImport } from 'vite';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = fileURLToPath(new URL('../web/', import.meta.url));
const entry = fileURLToPath(new URL('./views.entry.ts', import.meta.url));
const m = (await runnerImport(entry, { root, logLevel: 'error' })).module;
const { events, state, settings } = m;

let seed = 7;
// High bits only: the low bits of this generator repeat with a short period.
const rnd = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), Math.floor((seed / 2147483648) * n));
const words = ['Team', 'lunch', 'meeting', 'Dentist', 'Họp', 'phòng', 'Gym', 'review', 'Call', 'Mẹ', 'Standup', 'trip', 'Sprint', 'Yoga'];
const places = ['', '', '', 'Room 4', 'Hà Nội', 'Office', 'Café Sài Gòn'];
const colors = ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'];
const seriesRules = ['weekly', 'weekly', 'weekly', 'weekly', 'weekly', 'weekly', 'weekly', 'weekly', 'weekly', 'daily', 'monthly', 'monthly', 'monthly', 'monthly', 'yearly', 'yearly', 'yearly', 'yearly', 'yearly', 'yearly'];
const pad = (n) => String(n).padStart(2, '0');

function makeEvents(n, series) {
  const list = [];
  for (let i = 0; i < n; i++) {
    const allDay = rnd(8) === 0;
    const h = 7 + rnd(13);
    const len = [30, 45, 60, 60, 90, 120][rnd(6)];
    const s = h * 60 + rnd(4) * 15;
    const e = Math.min(s + len, 1439);
    list.push({
      id: `b${i.toString(36)}`,
      title: `${words[rnd(words.length)]} ${words[rnd(words.length)]} ${i}`,
      loc: places[rnd(places.length)],
      desc: rnd(3) ? '' : 'Notes',
      date: `${2023 + rnd(5)}-${pad(1 + rnd(12))}-${pad(1 + rnd(28))}`,
      allDay,
      start: allDay ? '' : `${pad(s / 60 | 0)}:${pad(s % 60)}`,
      end: allDay || rnd(10) === 0 ? '' : `${pad(e / 60 | 0)}:${pad(e % 60)}`,
      color: colors[rnd(colors.length)],
      repeat: i < series ? seriesRules[rnd(seriesRules.length)] : 'none',
      remind: -1,
    });
  }
  return list;
}

const views = {
  month: m.renderMonth,
  week: m.renderWeek,
  day: m.renderDay,
  agenda: m.renderAgenda,
  mini: m.renderMiniMonth,
  upcoming: m.renderUpcoming,
};
const whole = (view) => () => views[view]() + m.renderMiniMonth() + m.renderUpcoming();

// The best of three medians, so a busy machine disturbs the figures less.
function median(fn, reps) {
  fn();
  let best = Infinity;
  for (let round = 0; round < 3; round++) {
    const ms = [];
    for (let r = 0; r < reps; r++) {
      const t0 = performance.now();
      fn();
      ms.push(performance.now() - t0);
    }
    ms.sort((a, b) => a - b);
    best = Math.min(best, ms[ms.length >> 1]);
  }
  return best;
}

Object.assign(settings, { lunar: true, holidays: true, weekNums: true });
// Mid-range of the five years, so every view is full of events.
state.anchorDate = new Date(2025, 5, 18);
// Lunar dates are cached for the run; compute the shown ones once so "first" measures the events.
for (const v of Object.values(views)) v();

const cases = [
  ['plain', 1_000, 60],
  ['rules', 1_000, 60],
  ['plain', 10_000, 300],
  ['rules', 10_000, 300],
  ['plain', 100_000, 400],
  ['rules', 100_000, 400],
];
const cols = ['month', 'week', 'day', 'agenda', 'mini', 'upcoming'];
console.log('One render of each view, markup text only (ms, median); "render X" = X + mini month + upcoming');
console.log(
  'mix    events   series  rows  first' + cols.map((c) => c.padStart(9)).join('') + ['month', 'week', 'day', 'agenda'].map((c) => ('render ' + c).padStart(15)).join(''),
);
for (const [mix, n, series] of cases) {
  seed = 7;
  const list = makeEvents(n, series);
  if (mix === 'rules') m.withRules(list, () => rnd(1_000_000) / 1_000_000);
  events.splice(0, events.length, ...list);
  const t0 = performance.now();
  whole('month')();
  const first = performance.now() - t0;
  const reps = n > 10_000 ? 40 : 150;
  const each = cols.map((c) => median(views[c], reps));
  const full = ['month', 'week', 'day', 'agenda'].map((v) => median(whole(v), reps));
  console.log(
    mix.padEnd(5) +
      String(n).padStart(7) +
      String(series).padStart(8) +
      String((m.renderAgenda().match(/class="a-ev"/g) ?? []).length).padStart(6) +
      first.toFixed(2).padStart(7) +
      each.map((t) => t.toFixed(3).padStart(9)).join('') +
      full.map((t) => t.toFixed(3).padStart(15)).join(''),
  );
}
