// Small steps of a user in the window, shared by the app tests.
import { AppSession, By } from './harness';
import { waitUntil } from './x11.mjs';

export interface Stored {
  id: string;
  title: string;
  loc: string;
  desc: string;
  date: string;
  allDay: boolean;
  start: string;
  end: string;
  color: string;
  repeat: string;
  remind: number;
}

export const pad = (n: number) => String(n).padStart(2, '0');
export const keyOf = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export async function click(app: AppSession, css: string): Promise<void> {
  await app.driver.findElement(By.css(css)).click();
}

export async function type(app: AppSession, css: string, text: string): Promise<void> {
  const field = await app.driver.findElement(By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

/** The records in the app's event database, in list order, as the page reads them. */
export async function storedEvents(app: AppSession): Promise<Stored[]> {
  return (await app.invoke<{ events: Stored[] }>('store.load')).events;
}

/** Waits until the stored records pass `test`. */
export async function waitStored(app: AppSession, test: (events: Stored[]) => boolean, what: string, timeoutMs = 5000): Promise<void> {
  if (!(await waitUntil(async () => test(await storedEvents(app)), timeoutMs, 50))) throw new Error(`timed out waiting for ${what}`);
}

export async function waitToast(app: AppSession, text: string, timeoutMs = 5000): Promise<void> {
  const seen = await waitUntil(async () => (await app.toasts()).includes(text), timeoutMs, 50);
  if (!seen) throw new Error(`no toast "${text}"; showing: ${JSON.stringify(await app.toasts())}`);
}

/** Texts of the elements showing event `id` in the current view. */
export function shownAs(app: AppSession, id: string): Promise<string[]> {
  return app.exec(
    `return [...document.querySelectorAll('#view [data-id="' + CSS.escape(arguments[0]) + '"]')].map((e) => e.textContent);`,
    id,
  );
}

export async function showView(app: AppSession, view: 'month' | 'week' | 'day' | 'agenda'): Promise<void> {
  await click(app, `#views [data-v="${view}"]`);
  await app.waitFor(`document.querySelector('#views [data-v="${view}"]').classList.contains('on')`);
}


/** A stored event record with every member, for seeding storage. */
export function record(fields: Partial<Stored> & { id: string; title: string; date: string }): Stored {
  return storedForm({ loc: '', desc: '', allDay: false, start: '09:00', end: '10:00', color: '#1a73e8', repeat: 'none', remind: -1, ...fields });
}

/** The members of an event record in the order the app writes them. */
export function storedForm(e: Stored): Stored {
  const { id, title, loc, desc, date, allDay, start, end, color, repeat, remind } = e;
  return { id, title, loc, desc, date, allDay, start, end, color, repeat, remind };
}

/** Puts records into the event database and boots the page again on them. */
export async function seedEvents(app: AppSession, records: object[]): Promise<void> {
  await app.invoke('store.replaceAll', { events: records });
  // The driver's own reload returns once the new document has loaded; a script-side
  // location.reload() lets the next command reach the old document first.
  await app.driver.navigate().refresh();
  await app.waitShown();
}
