import { settings } from '../frame/settings';
import { pad2 } from './dates';
import { toLunar } from './lunar';

/** Gregorian MM-DD -> holiday key; shown through label('h.' + key). */
export const solarHolidays: Readonly<Record<string, string>> = Object.freeze({
  '01-01': 'newYear',
  '04-30': 'liberation',
  '05-01': 'labour',
  '09-02': 'national',
});

/** Lunar d/m -> holiday key; Tết is marked on its first three days. */
export const lunarHolidays: Readonly<Record<string, string>> = Object.freeze({
  '1/1': 'tet',
  '2/1': 'tet',
  '3/1': 'tet',
  '15/1': 'lantern',
  '10/3': 'hung',
  '5/5': 'doanngo',
  '15/8': 'midautumn',
});

export const heavenlyStems: readonly string[] = Object.freeze([
  'Giáp', 'Ất', 'Bính', 'Đinh', 'Mậu', 'Kỷ', 'Canh', 'Tân', 'Nhâm', 'Quý',
]);

export const earthlyBranches: readonly string[] = Object.freeze([
  'Tý', 'Sửu', 'Dần', 'Mão', 'Thìn', 'Tỵ', 'Ngọ', 'Mùi', 'Thân', 'Dậu', 'Tuất', 'Hợi',
]);

const own = (table: Readonly<Record<string, string>>, key: string): string | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

/** The holiday key of a day, or undefined; a solar holiday wins over a lunar one. */
export function holidayOf(date: Date): string | undefined {
  if (!settings.holidays) return undefined;
  const solar = own(solarHolidays, `${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`);
  if (solar !== undefined) return solar;
  const l = toLunar(date);
  // A leap month repeats a month's number but not its festivals.
  if (l.leap) return undefined;
  return own(lunarHolidays, `${l.d}/${l.m}`);
}

/** Stem and branch name of a lunar year: 2024 -> "Giáp Thìn". */
export function yearName(y: number): string {
  const mod = (a: number, n: number) => ((a % n) + n) % n;
  return `${heavenlyStems[mod(y + 6, 10)]} ${earthlyBranches[mod(y + 8, 12)]}`;
}
