// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { showToast } from '../../src/interaction/toasts';

const stack = () => document.getElementById('toasts') as HTMLElement;
const toasts = () => [...stack().querySelectorAll<HTMLElement>('.toast')];

/** happy-dom has no popovers: give the stack a minimal one that records the calls. */
function fakePopover(fail = false) {
  let open = false;
  const calls: string[] = [];
  const el = stack();
  el.showPopover = () => {
    calls.push('show');
    if (fail) throw new Error('not supported');
    open = true;
  };
  el.hidePopover = () => {
    calls.push('hide');
    open = false;
  };
  const matches = el.matches.bind(el);
  el.matches = (sel: string) => (sel === ':popover-open' ? open : matches(sel));
  return calls;
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="app"></div><div id="toasts" popover="manual" aria-live="polite"></div>';
});
afterEach(() => {
  vi.useRealTimers();
});

describe('showToast', () => {
  it('shows message and action label as text, with the button classes', () => {
    fakePopover();
    showToast('<b>Lunch & "co"</b>', '<i>Undo</i>', () => {});
    const [t] = toasts();
    expect(t.querySelector('span')!.textContent).toBe('<b>Lunch & "co"</b>');
    expect(t.querySelector('b, i')).toBeNull();
    const button = t.querySelector('button')!;
    expect(button.textContent).toBe('<i>Undo</i>');
    expect(button.className).toBe('btn text rp');
  });

  it('has no button without an action', () => {
    fakePopover();
    showToast('Event saved');
    expect(toasts()[0].children).toHaveLength(1);
    expect(toasts()[0].querySelector('button')).toBeNull();
  });

  it.each([
    [undefined, 4500],
    [12000, 12000],
  ])('with duration %s leaves after %d ms and is removed 250 ms later', (duration, ms) => {
    fakePopover();
    showToast('Hello', undefined, undefined, duration);
    vi.advanceTimersByTime(ms - 1);
    expect(toasts()[0].classList.contains('out')).toBe(false);
    vi.advanceTimersByTime(1);
    expect(toasts()[0].classList.contains('out')).toBe(true);
    vi.advanceTimersByTime(249);
    expect(toasts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts()).toHaveLength(0);
  });

  it('runs its action at most once and leaves at once', () => {
    fakePopover();
    const action = vi.fn();
    showToast('Event deleted', 'Undo', action);
    const button = toasts()[0].querySelector('button')!;
    button.click();
    button.click();
    expect(action).toHaveBeenCalledTimes(1);
    expect(toasts()[0].classList.contains('out')).toBe(true);
    vi.advanceTimersByTime(250);
    expect(toasts()).toHaveLength(0);
    vi.advanceTimersByTime(5000);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('does not run the action once the toast is leaving on its own', () => {
    fakePopover();
    const action = vi.fn();
    showToast('Event moved', 'Undo', action);
    vi.advanceTimersByTime(4600);
    toasts()[0].querySelector('button')!.click();
    expect(action).not.toHaveBeenCalled();
  });

  it('runs a failing action only once', () => {
    fakePopover();
    const action = vi.fn(() => {
      throw new Error('boom');
    });
    showToast('Event moved', 'Undo', action);
    const button = toasts()[0].querySelector('button')!;
    // happy-dom reports listener errors instead of throwing them from click().
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (let i = 0; i < 2; i++) {
      try {
        button.click();
      } catch {
        /* the action's error */
      }
    }
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('stacks toasts newest last and raises the stack for every one', () => {
    const calls = fakePopover();
    showToast('first');
    showToast('second');
    expect(toasts().map((t) => t.textContent)).toEqual(['first', 'second']);
    expect(calls).toEqual(['show', 'hide', 'show']);
    vi.advanceTimersByTime(4750);
    expect(toasts()).toHaveLength(0);
    // The stack stays open when it empties.
    showToast('third');
    expect(calls.slice(3)).toEqual(['hide', 'show']);
  });

  it('still shows and times out a toast when the popover refuses to open', () => {
    fakePopover(true);
    showToast('Exported 3 events');
    expect(toasts()).toHaveLength(1);
    vi.advanceTimersByTime(4750);
    expect(toasts()).toHaveLength(0);
  });
});
