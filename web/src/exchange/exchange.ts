// STUB: export and import are being written (issue 11); signatures are fixed.
export async function exportEvents(): Promise<void> {}
export async function importEvents(): Promise<void> {}
