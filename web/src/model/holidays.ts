// STUB: holidays and year names are being written (issue 5); signatures are fixed.
export function holidayOf(_date: Date): string | undefined {
  return undefined;
}
export function yearName(y: number): string {
  return String(y);
}
