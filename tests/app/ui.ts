// Small steps of a user in the window, shared by the app tests.
import { AppSession, By } from './harness';
import { output, waitUntil, windowPixels } from './x11.mjs';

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
  exdates?: string[];
  series?: string;
  orig?: string;
}

export const pad = (n: number) => String(n).padStart(2, '0');
export const keyOf = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Clicks what `css` finds; a part rebuilt between the finding and the click is found again. */
export async function click(app: AppSession, css: string): Promise<void> {
  for (let tries = 1; ; tries++) {
    try {
      return await app.driver.findElement(By.css(css)).click();
    } catch (err) {
      if (tries === 5 || (err as Error).name !== 'StaleElementReferenceError') throw err;
    }
  }
}

/** A click on an event shows its details; their Edit button opens the event dialog. */
export async function openEvent(app: AppSession, css: string): Promise<void> {
  await click(app, css);
  await app.waitFor(`document.getElementById('evPop').matches(':popover-open')`);
  await click(app, '#evPop [data-action="open"]');
  await app.waitFor(`document.getElementById('evDlg').open`);
}

/** Types into what `css` finds; a part rebuilt meanwhile is found again and typed into afresh. */
export async function type(app: AppSession, css: string, text: string): Promise<void> {
  for (let tries = 1; ; tries++) {
    try {
      const field = await app.driver.findElement(By.css(css));
      await field.clear();
      return await field.sendKeys(text);
    } catch (err) {
      if (tries === 5 || (err as Error).name !== 'StaleElementReferenceError') throw err;
    }
  }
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
  await app.reload();
}

/** Share of pixels that differ between two captures of the same window (1 when either is missing). */
function changed(a: { pixels: Uint32Array } | null, b: { pixels: Uint32Array } | null): number {
  if (!a || !b || a.pixels.length !== b.pixels.length) return 1;
  let n = 0;
  for (let i = 0; i < a.pixels.length; i += 7) if (a.pixels[i] !== b.pixels[i]) n++;
  return n / Math.ceil(a.pixels.length / 7);
}

/**
 * Creates an event with N, its title and Enter, typed on the keyboard into the focused window.
 * The modal dialog's backdrop dims the whole window: that is how we see it open, and see it close
 * again once the event has been saved (the dialog closes only after the store has written it).
 */
export async function typeNewEvent(window: number, title: string): Promise<void> {
  await output('xdotool', ['windowactivate', '--sync', String(window)]);
  // The first view slides in: take the picture to compare with once the window is still. A busy
  // machine can stall a frame, so still means three captures in a row alike.
  let before = await windowPixels(window);
  let alike = 0;
  await waitUntil(async () => {
    const now = await windowPixels(window);
    alike = changed(before, now) === 0 ? alike + 1 : 0;
    before = now;
    return alike >= 3;
  }, 10000, 100);
  await output('xdotool', ['key', '--clearmodifiers', 'n']);
  if (!(await waitUntil(async () => changed(before, await windowPixels(window)) > 0.5, 10000, 0))) throw new Error('the event dialog did not open');
  await output('xdotool', ['type', '--delay', '15', title]);
  await output('xdotool', ['key', 'Return']);
  if (!(await waitUntil(async () => changed(before, await windowPixels(window)) < 0.2, 10000, 0))) throw new Error('the event dialog did not close');
}
