// STUB: the lunar calendar is being written (issue 5); signatures are fixed.
export interface LunarDate {
  readonly d: number;
  readonly m: number;
  readonly y: number;
  readonly leap: boolean;
}
export function toLunar(date: Date): LunarDate {
  return { d: date.getDate(), m: date.getMonth() + 1, y: date.getFullYear(), leap: false };
}
export function lunarLabel(date: Date): string {
  const l = toLunar(date);
  return `${l.d}/${l.m}${l.leap ? '+' : ''}`;
}
