// STUB: drag and drop is being written (issue 9); signatures are fixed.
export function registerDragListeners(): void {}
