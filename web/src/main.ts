import '../styles/index.css';
import { buildFrame, DRAWING_KEY, fitLayout, render, shownDays } from './frame/frame';
import { watchLayout } from './frame/fit';
import { settings } from './frame/settings';
import { restoreWindow, storeWindowSize, watchWindowSize } from './frame/windowSize';
import { insideHost } from './host/bridge';
import { hostBackend, lastLoad, whenBackupFails } from './host/db';
import { showWindow } from './host/window';
import { applyLanguage, label } from './model/i18n';
import { showToast } from './interaction/toasts';
import { restoreNewest } from './interaction/backups';
import { loadEvents, setBackend, subscribe, unshownRecords, wholeList } from './model/store';
import { applyTheme, watchSystemScheme } from './appearance/palette';
import { registerListeners } from './interaction/actions';
import { registerDragListeners } from './interaction/dragdrop';
import { registerAccountListeners } from './sync/accountsView';
import { startReminders } from './reminders/reminders';

// Every step of the start runs even when an earlier one threw (bad stored data, a view that
// cannot draw it): the window is shown whatever happens, with what could be drawn, and the
// settings (Export among them) still open.
let failures = 0;
function step(name: string, fn: () => void): void {
  try {
    fn();
  } catch (err) {
    failures++;
    console.error(`start: ${name}`, err);
  }
}

// The last start or view switch never finished drawing: open the month instead of that view again.
const interrupted = (() => {
  try {
    return localStorage.getItem(DRAWING_KEY);
  } catch {
    return null;
  }
})();
if (interrupted !== null && settings.view !== 'month') settings.view = 'month';

// Inside the app the events live in the host's database; in a plain browser, in local storage.
if (insideHost) setBackend(hostBackend);
// An automatic backup that failed is told once, with the next change; Settings → Data shows it until one succeeds.
whenBackupFails(() => showToast(label('data.autoFailed'), undefined, undefined, 10000));

/** How long after the frame that shows the window the rest of the list is read. */
const REST_AFTER_MS = 1000;
// Settles when the rest of the list is to be read: once the window has been shown and drawn (or was never going to be).
let restDue: () => void = () => {};
const restTime = new Promise<void>((resolve) => (restDue = resolve));

// While the script loads: every document-level listener. The records of the days shown are read
// before the first render; the rest of the list once the window has been drawn.
const days = (() => {
  try {
    return shownDays();
  } catch (err) {
    failures++;
    console.error('start: days', err);
    return undefined;
  }
})();
const loaded = loadEvents(days, restTime).catch((err) => {
  failures++;
  console.error('start: events', err);
});
step('scheme', watchSystemScheme);
step('listeners', registerListeners);
step('drag', registerDragListeners);
step('layout', () => watchLayout(fitLayout));
step('accounts', registerAccountListeners);

step('language', () => applyLanguage(settings.lang));
step('theme', () => applyTheme(settings));
document.documentElement.dataset.anim = settings.anim ? 'on' : 'off';
await loaded;
step('frame', buildFrame);
step('render', render);
// Every later change of the list, whoever made it, redraws; the rest of the list arriving leaves
// a view that comes out the same as it was.
step('subscribe', () => subscribe((change) => render({ keepSame: change.kind === 'load' })));
step('reminders', startReminders);
const long = 10000;
step('report', () => {
  if (lastLoad.failed) showToast(label('dbOpenFailed'), undefined, undefined, long);
  if (lastLoad.readOnly) showToast(label('dbReadOnly'), undefined, undefined, long);
  if (lastLoad.movedAside)
    showToast(label('dbMovedAside').replace('{name}', lastLoad.movedAside), label('data.restoreNewest'), () => void restoreNewest(), long);
  if (failures) showToast(label('bootFailed'), undefined, undefined, long);
  else if (interrupted !== null) showToast(label('viewReset'), undefined, undefined, long);
});
void wholeList().then((whole) => {
  if (!whole) {
    showToast(label('dbPartial'), undefined, undefined, long);
    return;
  }
  const unreadable = lastLoad.unreadable + unshownRecords();
  if (unreadable) showToast(label('dbUnreadable').replace('{n}', String(unreadable)), undefined, undefined, long);
  // Server calendars: their code is loaded only inside the app, after the first drawing, and a
  // sync compares the whole list.
  if (insideHost) void import('./sync/run').then((sync) => sync.startSync()).catch((err) => console.error('start: sync', err));
});
// WebKitGTK services no animation frame while the window is still hidden, and the window
// is hidden until this very callback shows it: a hidden page goes on at once (a microtask
// would wait for the load event, tens of milliseconds later), and a timer stands in for a
// frame that never comes, whatever the page believes about itself.
function afterFirstFrame(fn: () => void): void {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    fn();
  };
  if (document.visibilityState === 'hidden') {
    once();
    return;
  }
  requestAnimationFrame(once);
  setTimeout(once, 200);
}

afterFirstFrame(async () => {
  if (!insideHost) {
    restDue();
    return;
  }
  const getSettings = () => settings;
  // Both requests leave now, and the host takes them in order: the stored size or the
  // maximized state is in place before the window is first seen.
  const restored = restoreWindow(getSettings);
  const shown = showWindow().then(
    () => true,
    () => false,
  );
  let visible = false;
  try {
    await restored;
    visible = await shown;
  } finally {
    // The rest of the list is read once the window has been drawn on the screen: that takes longer
    // than the page's next frame (reading it sooner held the first picture up by a tenth of a
    // second at 10,000 events), so a while after it, or at the first key or click if that is sooner.
    afterFirstFrame(() => {
      setTimeout(restDue, REST_AFTER_MS);
      for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, restDue, { capture: true, once: true });
    });
  }
  if (!visible) return; // the window stays hidden; nothing to report it to
  await watchWindowSize(getSettings, storeWindowSize);
});
