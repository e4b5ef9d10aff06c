import { escapeHtml } from '../model/html';

/** A shown toast: its text can change while it stands (progress), and it can be taken away early. */
export interface Toast {
  say(message: string): void;
  dismiss(): void;
}

/** A short message at the bottom centre, optionally with one action that runs at most once. */
export function showToast(message: string, actionLabel?: string, onAction?: () => void, durationMs = 4500): Toast | undefined {
  const stack = document.getElementById('toasts');
  if (!stack) return undefined;
  const toast = document.createElement('div');
  toast.className = 'toast';
  toast.innerHTML =
    `<span>${escapeHtml(message)}</span>` + (actionLabel ? `<button class="btn text rp">${escapeHtml(actionLabel)}</button>` : '');

  let leaving = false;
  let acted = false;
  const dismiss = () => {
    if (leaving) return;
    leaving = true;
    toast.classList.add('out');
    setTimeout(() => toast.remove(), 250);
  };
  if (actionLabel) {
    toast.querySelector('button')!.addEventListener('click', () => {
      if (leaving || acted) return;
      acted = true; // set first: an action that throws still runs only once
      try {
        onAction?.();
      } finally {
        dismiss();
      }
    });
  }
  stack.append(toast);
  routePressesTo(stack);
  // Re-opening puts the stack at the top of the top layer, above any dialog opened since.
  try {
    if (stack.matches(':popover-open')) stack.hidePopover();
    stack.showPopover();
    raisedOver = new Set(openModals());
  } catch {
    /* the toast stays appended and still times out */
  }
  setTimeout(dismiss, durationMs);
  speakInDialog(message);
  return {
    say: (text) => {
      toast.querySelector('span')!.textContent = text;
    },
    dismiss,
  };
}

/**
 * Under an open modal dialog the stack is inert, and so hidden from screen readers as well: the
 * message is also put into a live region inside the dialog, where it is heard.
 */
function speakInDialog(message: string): void {
  const dlg = openModals().pop();
  if (!dlg) return;
  let live = dlg.querySelector(':scope > .sr-live');
  if (!live) {
    live = document.createElement('div');
    live.className = 'sr-live';
    live.setAttribute('role', 'status');
    dlg.append(live);
  }
  live.textContent = message;
}

let routing = false;
/** The modal dialogs that were open when the stack was last raised, and so lie beneath it. */
let raisedOver = new Set<Element>();

function openModals(): Element[] {
  return [...document.querySelectorAll('dialog')].filter((d) => {
    try {
      return d.matches(':modal');
    } catch {
      return d.open;
    }
  });
}

const inside = (r: DOMRect, ev: MouseEvent) => ev.clientX >= r.left && ev.clientX < r.right && ev.clientY >= r.top && ev.clientY < r.bottom;

/**
 * An open modal dialog makes the rest of the page inert, the toast stack included, although the
 * stack is drawn above it once raised: a click on a toast would reach the dialog (or its backdrop)
 * beneath and could toggle a setting or close an unsaved editor. Presses that land on a toast drawn
 * on top but were delivered elsewhere are stopped here, and a click on its button runs the button.
 */
function routePressesTo(stack: HTMLElement): void {
  if (routing) return;
  routing = true;
  const route = (ev: MouseEvent) => {
    if (ev.target instanceof Node && stack.contains(ev.target)) return;
    const modals = openModals();
    // Without a modal nothing is inert; a dialog opened since the last raise is drawn above the stack.
    if (!modals.length || modals.some((d) => !raisedOver.has(d))) return;
    const hit = [...stack.children].find((t) => inside(t.getBoundingClientRect(), ev));
    if (!hit) return;
    ev.preventDefault();
    ev.stopPropagation();
    const button = hit.querySelector('button');
    if (ev.type === 'click' && button && inside(button.getBoundingClientRect(), ev)) button.click();
  };
  for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'dblclick']) {
    document.addEventListener(type, route as EventListener, true);
  }
  // A dialog closed and shown again goes back on top of the stack.
  document.addEventListener('close', (ev) => raisedOver.delete(ev.target as Element), true);
}
