import { beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import {
  julianDayNumber,
  leapMonthIndex,
  lunarCache,
  lunarLabel,
  month11Start,
  newMoonInstant,
  newMoonLocalDay,
  solarLongitude,
  solarSector,
  toLunar,
  type LunarDate,
} from '../../src/model/lunar';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d);
const text = (l: LunarDate) => `${l.d}/${l.m}${l.leap ? '+' : ''} ${l.y}`;
const iso = (t: Date) =>
  `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;

/** Every local day from the first to the last, inclusive. */
function* days(from: Date, to: Date): Generator<Date> {
  for (let t = from; t <= to; t = new Date(t.getFullYear(), t.getMonth(), t.getDate() + 1)) yield t;
}

describe('day numbers', () => {
  it.each([
    [15, 10, 1582, 2299161], // first Gregorian day
    [4, 10, 1582, 2299160], // the Julian-calendar day before it
    [1, 1, 1900, 2415021],
    [1, 1, 2000, 2451545],
    [29, 2, 2024, 2460370],
  ])('%i.%i.%i is day %i', (d, m, y, n) => {
    expect(julianDayNumber(d, m, y)).toBe(n);
  });
});

describe('astronomy', () => {
  // New moons in UT: Meeus example 49.a (1977 Feb 18 03:37:42 TD, ΔT 48 s) and 2000 Jan 6 18:14 UT.
  it.each([
    [954, 2443192.65118 - 48 / 86400],
    [1237, 2451550.25972],
  ])('new moon %i lies within five minutes of the published instant', (k, jd) => {
    expect(Math.abs(newMoonInstant(k) - jd) * 1440).toBeLessThan(5);
  });

  it("gives the sun's true longitude of Meeus example 25.a (199.90988° on 1992 Oct 13.0)", () => {
    expect((solarLongitude(2448908.5) * 180) / Math.PI).toBeCloseTo(199.90988, 3);
  });

  it('keeps the longitude in [0, 2π)', () => {
    const outside: number[] = [];
    for (let jd = 2415021; jd < 2488434; jd += 7.3) {
      const l = solarLongitude(jd);
      if (!(l >= 0 && l < 2 * Math.PI)) outside.push(jd);
    }
    expect(outside).toEqual([]);
  });

  it('moves to sector 9 on the first UTC+7 day that begins after the December solstice', () => {
    // Solstice 2024: 21 December 09:20 UT, 16:20 at UTC+7.
    expect(solarSector(julianDayNumber(21, 12, 2024))).toBe(8);
    expect(solarSector(julianDayNumber(22, 12, 2024))).toBe(9);
  });

  it('places a new moon on its UTC+7 day', () => {
    // 9 February 2024 22:59 UT is 10 February 05:59 at UTC+7.
    expect(newMoonLocalDay(1535)).toBe(julianDayNumber(10, 2, 2024));
  });

  it('starts month 11 with the new moon before the solstice', () => {
    expect(month11Start(2022)).toBe(julianDayNumber(24, 11, 2022));
    expect(month11Start(2023)).toBe(julianDayNumber(13, 12, 2023));
  });

  it('counts the months from month 11 to the leap month', () => {
    expect(leapMonthIndex(month11Start(2022))).toBe(4); // 12, 1, 2, leap 2 of 2023
    expect(leapMonthIndex(month11Start(2024))).toBe(8); // 12, 1 ... 6, leap 6 of 2025
  });
});

describe('toLunar', () => {
  it.each([
    [2000, 1, 1, 25, 11, 1999, false, '25/11'],
    [1985, 1, 21, 1, 1, 1985, false, '1/1'],
    [2023, 3, 21, 30, 2, 2023, false, '30/2'],
    [2023, 3, 22, 1, 2, 2023, true, '1/2+'],
    [2023, 4, 19, 29, 2, 2023, true, '29/2+'],
    [2023, 4, 20, 1, 3, 2023, false, '1/3'],
    [2024, 2, 9, 30, 12, 2023, false, '30/12'],
    [2024, 2, 10, 1, 1, 2024, false, '1/1'],
    [2024, 9, 17, 15, 8, 2024, false, '15/8'],
    [2025, 7, 25, 1, 6, 2025, true, '1/6+'],
    [2024, 1, 1, 20, 11, 2023, false, '20/11'],
    [1900, 1, 1, 1, 12, 1899, false, '1/12'],
  ])('%i-%i-%i is %i/%i of %i (leap %s), "%s"', (y, m, d, ld, lm, ly, leap, lbl) => {
    expect(toLunar(day(y, m, d))).toEqual({ d: ld, m: lm, y: ly, leap });
    expect(lunarLabel(day(y, m, d))).toBe(lbl);
  });

  it('runs the ordinary and then the leap second month of 2023', () => {
    const ordinary = [...days(day(2023, 2, 20), day(2023, 3, 21))].map(toLunar);
    const leap = [...days(day(2023, 3, 22), day(2023, 4, 19))].map(toLunar);
    expect(ordinary.map((l) => l.d)).toEqual(Array.from({ length: 30 }, (_, i) => i + 1));
    expect(ordinary.every((l) => l.m === 2 && !l.leap && l.y === 2023)).toBe(true);
    expect(leap.map((l) => l.d)).toEqual(Array.from({ length: 29 }, (_, i) => i + 1));
    expect(leap.every((l) => l.m === 2 && l.leap && l.y === 2023)).toBe(true);
  });

  it('turns the lunar year at Tết 2024 and not before', () => {
    const around = [...days(day(2024, 2, 7), day(2024, 2, 12))].map(lunarLabel);
    expect(around).toEqual(['28/12', '29/12', '30/12', '1/1', '2/1', '3/1']);
    expect([...days(day(2024, 2, 7), day(2024, 2, 12))].map((t) => toLunar(t).y)).toEqual([
      2023, 2023, 2023, 2024, 2024, 2024,
    ]);
  });

  it('gives 2028 a leap fifth month after the ordinary one', () => {
    expect(lunarLabel(day(2028, 5, 24))).toBe('1/5');
    expect(lunarLabel(day(2028, 6, 23))).toBe('1/5+');
    expect(lunarLabel(day(2028, 7, 22))).toBe('1/6');
  });

  // The lunation estimate can put a late new moon after the day asked for; both days
  // used to come out as day 0.
  it.each([
    [2054, 5, 7, '30/3 2054', '1/4 2054'],
    [2062, 4, 9, '30/2 2062', '1/3 2062'],
  ])('ends the month on %i-%i-%i when the next new moon comes just after midnight', (y, m, d, last, first) => {
    expect(text(toLunar(day(y, m, d)))).toBe(last);
    expect(text(toLunar(day(y, m, d + 1)))).toBe(first);
  });

  it('answers a repeated day with the very same frozen object from the cache', () => {
    const a = toLunar(day(2031, 8, 14));
    const b = toLunar(new Date(2031, 7, 14));
    expect(b).toBe(a);
    expect(lunarCache.get(20310814)).toBe(a);
    expect(Object.isFrozen(a)).toBe(true);
  });
});

describe('every day from 1900 to 2100', () => {
  let all: (readonly [Date, LunarDate])[] = [];
  beforeAll(() => {
    all = [...days(day(1900, 1, 1), day(2100, 12, 31))].map((t) => [t, toLunar(t)] as const);
  });

  it('keeps the calendar whole: days, months, leap months and years in order', () => {
    const problems: string[] = [];
    const leapsInYear = new Map<number, number>();
    for (let i = 0; i < all.length; i++) {
      const [t, l] = all[i];
      const at = `${iso(t)} ${text(l)}`;
      if (!(l.d >= 1 && l.d <= 30 && l.m >= 1 && l.m <= 12 && Number.isInteger(l.d))) problems.push(`${at}: out of range`);
      if (l.leap && l.d === 1) leapsInYear.set(l.y, (leapsInYear.get(l.y) ?? 0) + 1);
      if (i === 0) continue;
      const p = all[i - 1][1];
      if (l.d === p.d + 1) {
        if (l.m !== p.m || l.leap !== p.leap || l.y !== p.y) problems.push(`${at}: month changed mid-month`);
      } else if (l.d !== 1) {
        problems.push(`${at}: day does not follow ${text(p)}`);
      } else if (p.d < 29) {
        problems.push(`${at}: month of ${p.d} days`);
      } else if (l.leap) {
        if (p.leap || l.m !== p.m || l.y !== p.y) problems.push(`${at}: leap month does not repeat ${text(p)}`);
      } else if (l.m !== (p.m % 12) + 1 || l.y !== (l.m === 1 ? p.y + 1 : p.y)) {
        problems.push(`${at}: does not follow ${text(p)}`);
      }
    }
    for (const [y, n] of leapsInYear) if (n > 1) problems.push(`${y}: ${n} leap months`);
    expect(problems).toEqual([]);
  });

  it('matches the reference calendar computed from full ephemerides', () => {
    const ref = JSON.parse(readFileSync(new URL('./fixtures/lunar-reference.json', import.meta.url), 'utf8')) as {
      years: [string, string, number][];
      alternatives: { event: string; years: [string, string, number][] }[];
    };
    // Expands lunar years into "date -> d/m[+] year".
    const expand = (years: [string, string, number][], into: Map<string, string>) => {
      for (const [first, lengths, leapAfter] of years) {
        const [y, m, d] = first.split('-').map(Number);
        let t = Date.UTC(y, m - 1, d);
        let number = 0;
        let leapSeen = false;
        for (const bit of lengths) {
          const leap = !leapSeen && leapAfter > 0 && number === leapAfter;
          if (leap) leapSeen = true;
          else number++;
          for (let n = 1; n <= (bit === '1' ? 30 : 29); n++, t += 86_400_000) {
            into.set(new Date(t).toISOString().slice(0, 10), `${n}/${number}${leap ? '+' : ''} ${y}`);
          }
        }
      }
      return into;
    };
    const expected = expand(ref.years, new Map());
    const undecided = ref.alternatives.map((a) => ({ event: a.event, days: expand(a.years, new Map()) }));

    const mismatches: string[] = [];
    const takenOtherWay = new Set<string>();
    for (const [t, l] of all) {
      const key = iso(t);
      const got = text(l);
      if (got === expected.get(key)) continue;
      const alt = undecided.find((u) => u.days.get(key) === got);
      if (alt) takenOtherWay.add(alt.event);
      else mismatches.push(`${key}: ${got}, reference ${expected.get(key)}`);
    }
    expect(mismatches).toEqual([]);
    // Only events under a minute from midnight, undecided between the ephemerides or by ΔT, are read the other way.
    expect([...takenOtherWay].sort()).toEqual([
      'new moon 2072-12-09T23:59 UTC+7',
      'new moon 2085-10-19T00:00 UTC+7',
      'sun 180° 1938-09-24T00:00 UTC+7',
    ]);
  });
});
