// STUB: view being written (issue 6).
export function renderAgenda(): string {
  return '';
}
