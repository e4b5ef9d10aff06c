import { escapeHtml } from '../model/html';

/** A short message at the bottom centre, optionally with one action that runs at most once. */
export function showToast(message: string, actionLabel?: string, onAction?: () => void, durationMs = 4500): void {
  const stack = document.getElementById('toasts');
  if (!stack) return;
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
  // Re-opening puts the stack at the top of the top layer, above any dialog opened since.
  try {
    if (stack.matches(':popover-open')) stack.hidePopover();
    stack.showPopover();
  } catch {
    /* the toast stays appended and still times out */
  }
  setTimeout(dismiss, durationMs);
}
