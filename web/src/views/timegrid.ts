// STUB: view being written (issue 6).
export function renderTimeGrid(_days: Date[]): string {
  return '';
}
export function renderWeek(): string {
  return '';
}
export function renderDay(): string {
  return '';
}
