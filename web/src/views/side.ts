// STUB: view being written (issue 6).
export function renderMiniMonth(): string {
  return '';
}
export function renderUpcoming(): string {
  return '';
}
