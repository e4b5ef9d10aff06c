// STUB: search is being written (issue 9); signatures are fixed.
export function runSearch(_query: string): void {}
