import '../styles/index.css';
import { buildFrame, render } from './frame/frame';
import { settings } from './frame/settings';
import { restoreWindow, storeWindowSize, watchWindowSize } from './frame/windowSize';
import { insideHost } from './host/bridge';
import { showWindow } from './host/window';
import { applyLanguage } from './model/i18n';
import { loadEvents, subscribe } from './model/store';
import { applyTheme, watchSystemScheme } from './appearance/palette';
import { registerListeners } from './interaction/actions';
import { registerDragListeners } from './interaction/dragdrop';
import { startReminders } from './reminders/reminders';

// While the script loads: every document-level listener; the events are read before the first render.
const loaded = loadEvents();
watchSystemScheme();
registerListeners();
registerDragListeners();

applyLanguage(settings.lang);
applyTheme(settings);
document.documentElement.dataset.anim = settings.anim ? 'on' : 'off';
await loaded;
buildFrame();
render();
// Every later change of the list, whoever made it, redraws.
subscribe(() => render());
startReminders();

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
  if (!insideHost) return;
  const getSettings = () => settings;
  // Both requests leave now, and the host takes them in order: the stored size or the
  // maximized state is in place before the window is first seen.
  const restored = restoreWindow(getSettings);
  const shown = showWindow().then(
    () => true,
    () => false,
  );
  await restored;
  if (!(await shown)) return; // the window stays hidden; nothing to report it to
  await watchWindowSize(getSettings, storeWindowSize);
});
