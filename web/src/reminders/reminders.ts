// STUB: reminders are being written (issue 8); signatures are fixed.
export function checkReminders(): void {}
export function startReminders(): void {
  checkReminders();
  setInterval(checkReminders, 20_000);
}
export async function notifySystem(_title: string, _body: string): Promise<void> {}
