// Vietnamese lunisolar calendar, computed astronomically for UTC+7: months begin on the
// day of the new moon, month 11 holds the December solstice, and in a year of thirteen
// months the first month in which the sun crosses no 30° boundary is the leap month.
// New moons and the sun's longitude follow the short series of Jean Meeus.

export interface LunarDate {
  /** Day of the lunar month, 1..30. */
  readonly d: number;
  /** Lunar month number, 1..12. */
  readonly m: number;
  /** Lunar year, numbered by the Gregorian year in which its first month begins. */
  readonly y: number;
  /** True in a leap month, which repeats the number of the month before it. */
  readonly leap: boolean;
}

/** Hours east of UTC for which new moons and solar longitudes become days. */
export const lunarTimeZone = 7;

/** Gregorian yyyymmdd -> its lunar date; filled on demand, never cleared. */
export const lunarCache = new Map<number, LunarDate>();

const DEG = Math.PI / 180;
/** Mean synodic month in days. */
const SYNODIC = 29.530588853;
/** Day-number origin of the lunation count: the mean new moon of 1900 January 0, as a day. */
const LUNATION_EPOCH = 2415021.076998695;

/** The civil day whose noon (UT) has Julian date N; Julian-calendar dates before 15 Oct 1582. */
export function julianDayNumber(d: number, m: number, y: number): number {
  const a = Math.floor((14 - m) / 12);
  const Y = y + 4800 - a;
  const M = m + 12 * a - 3;
  const base = d + Math.floor((153 * M + 2) / 5) + 365 * Y + Math.floor(Y / 4);
  const n = base - Math.floor(Y / 100) + Math.floor(Y / 400) - 32045;
  return n < 2299161 ? base - 32083 : n;
}

/** Julian date (UT) of the new moon k lunations after that of 1900 January 0. */
export function newMoonInstant(k: number): number {
  const T = k / 1236.85;
  const T2 = T * T;
  const T3 = T2 * T;
  let J = 2415020.75933 + 29.53058868 * k + 0.0001178 * T2 - 0.000000155 * T3;
  J = J + 0.00033 * Math.sin((166.56 + 132.87 * T - 0.009173 * T2) * DEG);
  const Ms = 359.2242 + 29.10535608 * k - 0.0000333 * T2 - 0.00000347 * T3;
  const Mm = 306.0253 + 385.81691806 * k + 0.0107306 * T2 + 0.00001236 * T3;
  const F = 21.2964 + 390.67050646 * k - 0.0016528 * T2 - 0.00000239 * T3;
  let C = (0.1734 - 0.000393 * T) * Math.sin(Ms * DEG);
  C = C + 0.0021 * Math.sin(2 * Ms * DEG);
  C = C - 0.4068 * Math.sin(Mm * DEG);
  C = C + 0.0161 * Math.sin(2 * Mm * DEG);
  C = C - 0.0004 * Math.sin(3 * Mm * DEG);
  C = C + 0.0104 * Math.sin(2 * F * DEG);
  C = C - 0.0051 * Math.sin((Ms + Mm) * DEG);
  C = C - 0.0074 * Math.sin((Ms - Mm) * DEG);
  C = C + 0.0004 * Math.sin((2 * F + Ms) * DEG);
  C = C - 0.0004 * Math.sin((2 * F - Ms) * DEG);
  C = C - 0.0006 * Math.sin((2 * F + Mm) * DEG);
  C = C + 0.001 * Math.sin((2 * F - Mm) * DEG);
  C = C + 0.0005 * Math.sin((2 * Mm + Ms) * DEG);
  const deltaT =
    T < -11
      ? 0.001 + 0.000839 * T + 0.0002261 * T2 - 0.00000845 * T3 - 0.000000081 * T * T3
      : -0.000278 + 0.000265 * T + 0.000262 * T2;
  return J + C - deltaT;
}

/** The sun's longitude in radians, in [0, 2π), at Julian date jd. */
export function solarLongitude(jd: number): number {
  const T = (jd - 2451545) / 36525;
  const T2 = T * T;
  const M = 357.5291 + 35999.0503 * T - 0.0001559 * T2 - 0.00000048 * T * T2;
  const L0 = 280.46645 + 36000.76983 * T + 0.0003032 * T2;
  const DL =
    (1.9146 - 0.004817 * T - 0.000014 * T2) * Math.sin(M * DEG) +
    (0.019993 - 0.000101 * T) * Math.sin(2 * M * DEG) +
    0.00029 * Math.sin(3 * M * DEG);
  let L = (L0 + DL) * DEG;
  L = L - 2 * Math.PI * Math.floor(L / (2 * Math.PI));
  return L;
}

/** 0..11: the 30° step of the sun's longitude at the local midnight that begins day n. */
export function solarSector(n: number): number {
  return Math.floor((solarLongitude(n - 0.5 - lunarTimeZone / 24) / Math.PI) * 6);
}

/** Day number of the local day that holds new moon k. */
export function newMoonLocalDay(k: number): number {
  return Math.floor(newMoonInstant(k) + 0.5 + lunarTimeZone / 24);
}

/** Day number of the first day of lunar month 11 (the month of the December solstice) of year y. */
export function month11Start(y: number): number {
  const off = julianDayNumber(31, 12, y) - 2415021;
  const k = Math.floor(off / SYNODIC);
  let nm = newMoonLocalDay(k);
  // The sun already past 270° when this month begins: the solstice lies in the month before.
  if (solarSector(nm) >= 9) nm = newMoonLocalDay(k - 1);
  return nm;
}

/** 1..13: how many months after the month 11 starting on day a11 the leap month lies. */
export function leapMonthIndex(a11: number): number {
  const k = Math.floor((a11 - LUNATION_EPOCH) / SYNODIC + 0.5);
  let i = 1;
  let arc = solarSector(newMoonLocalDay(k + i));
  let last: number;
  do {
    last = arc;
    i++;
    arc = solarSector(newMoonLocalDay(k + i));
  } while (arc !== last && i < 14);
  return i - 1;
}

/** The lunar date of a local calendar day; the same frozen object for every call on that day. */
export function toLunar(date: Date): LunarDate {
  const dd = date.getDate();
  const mm = date.getMonth() + 1;
  const yy = date.getFullYear();
  const key = yy * 10000 + mm * 100 + dd;
  const cached = lunarCache.get(key);
  if (cached) return cached;

  const N = julianDayNumber(dd, mm, yy);
  const k = Math.floor((N - LUNATION_EPOCH) / SYNODIC);
  let monthStart = newMoonLocalDay(k + 1);
  if (monthStart > N) monthStart = newMoonLocalDay(k);
  // A new moon running late against its mean can still fall after day N: the month then
  // began one lunation earlier (otherwise N would come out as day 0).
  if (monthStart > N) monthStart = newMoonLocalDay(k - 1);

  let a11 = month11Start(yy);
  let b11 = a11;
  let lunarYear: number;
  if (a11 >= monthStart) {
    lunarYear = yy;
    a11 = month11Start(yy - 1);
  } else {
    lunarYear = yy + 1;
    b11 = month11Start(yy + 1);
  }

  const day = N - monthStart + 1;
  const diff = Math.floor((monthStart - a11) / 29);
  let month = diff + 11;
  let leap = false;
  if (b11 - a11 > 365) {
    const offset = leapMonthIndex(a11);
    if (diff >= offset) {
      month = diff + 10;
      leap = diff === offset;
    }
  }
  if (month > 12) month -= 12;
  if (month >= 11 && diff < 4) lunarYear -= 1;

  const result: LunarDate = Object.freeze({ d: day, m: month, y: lunarYear, leap });
  lunarCache.set(key, result);
  return result;
}

/** d/m of the lunar date, with "+" in a leap month: 15/8, 1/2+. */
export function lunarLabel(date: Date): string {
  const l = toLunar(date);
  return `${l.d}/${l.m}${l.leap ? '+' : ''}`;
}

/**
 * The first day (a day number) and the length in days of month m of lunar year y, the leap
 * month of that number when `leap` is set; undefined when the year has no such leap month.
 * The inverse of `toLunar`'s month finding: months 11 and 12 of year y follow the month 11 of
 * Gregorian year y, months 1 to 10 lie between the months 11 of years y − 1 and y.
 */
export function lunarMonthStart(y: number, m: number, leap: boolean): { start: number; length: number } | undefined {
  const a11 = m < 11 ? month11Start(y - 1) : month11Start(y);
  const b11 = m < 11 ? month11Start(y) : month11Start(y + 1);
  const k = Math.floor((a11 - LUNATION_EPOCH) / SYNODIC + 0.5);
  let off = m - 11;
  if (off < 0) off += 12;
  if (b11 - a11 > 365) {
    const leapOff = leapMonthIndex(a11);
    let leapMonth = leapOff - 2;
    if (leapMonth <= 0) leapMonth += 12;
    if (leap && m !== leapMonth) return undefined;
    if (leap || off >= leapOff) off += 1;
  } else if (leap) {
    return undefined;
  }
  const start = newMoonLocalDay(k + off);
  return { start, length: newMoonLocalDay(k + off + 1) - start };
}
