// An event's colour on the element that shows it, as `--c`. A colour in hex becomes a class with
// a rule of its own, made once: elements that differ only in the event drawn then share one
// computed style, where an inline style gives each its own (a full month's chips cost the first
// drawing about 15 ms that way in WebKitGTK). Any other stored value stays an inline style, as
// the stored text says it.
import { escapeHtml } from '../model/html';

const HEX = /^#[0-9a-f]{6}$/i;
let sheet: CSSStyleSheet | null | undefined;
const made = new Set<string>();

function ruleFor(hex: string): boolean {
  if (made.has(hex)) return true;
  if (sheet === undefined) {
    try {
      sheet = new CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    } catch {
      sheet = null; // no constructable sheets here: inline styles, as before
    }
  }
  if (!sheet) return false;
  sheet.insertRule(`.c-${hex.slice(1)}{--c:${hex}}`, sheet.cssRules.length);
  made.add(hex);
  return true;
}

/**
 * What gives an element the colour `color`: `cls` to end its class list (empty, or a space and
 * the class) and `style` to put among its attributes (empty, or an inline style).
 */
export function eventColor(color: unknown): { cls: string; style: string } {
  if (typeof color === 'string' && HEX.test(color)) {
    const hex = color.toLowerCase();
    if (ruleFor(hex)) return { cls: ' c-' + hex.slice(1), style: '' };
  }
  return { cls: '', style: ' style="--c:' + escapeHtml(color) + '"' };
}
