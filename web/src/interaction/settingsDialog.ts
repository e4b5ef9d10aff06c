// STUB: the settings dialog is being written (issue 10); signatures are fixed.
export function renderSettings(): void {}
export function applySetting(_key: string, _rerender = true): void {}
