// STUB: the event editor is being written (issue 7); signatures are fixed.
export function openEditor(_id?: string, _date?: string, _startMinutes?: number): void {}
export function submitEditor(_form: HTMLFormElement): void {}
