const entities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

const special = /[&<>"']/;

/** Every user-supplied text and id goes through this before it enters markup. */
export function escapeHtml(v: unknown = ''): string {
  const s = textOf(v);
  // Most texts need nothing; testing first skips the replace and its callback (views escape thousands per render).
  return special.test(s) ? s.replace(/[&<>"']/g, (c) => entities[c]) : s;
}

/**
 * Text of a stored value that may be anything: a string as it is, a number or boolean in its usual
 * form, and nothing for the rest (an object whose toString is not a function would throw in String()).
 */
export function textOf(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean' || typeof v === 'bigint') return String(v);
  return '';
}

/**
 * How much of a stored text is drawn in a view: enough for any line or row, while a hostile
 * value (a megabyte of text, half a million combining marks) cannot stall layout.
 */
export const DRAWN_TEXT = 300;

/** A stored value as text for drawing, cut to `max` UTF-16 units on a code-point boundary. */
export function drawnText(v: unknown, max = DRAWN_TEXT): string {
  return cutText(textOf(v), max);
}

/** The first `max` UTF-16 units of `s`, one fewer when the cut would split a surrogate pair. */
export function cutText(s: string, max: number): string {
  if (s.length <= max) return s;
  const last = s.charCodeAt(max - 1);
  return s.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** `s` with every lone surrogate (text cut elsewhere inside a pair) turned into U+FFFD. */
export function wellFormed(s: string): string {
  return s.replace(loneSurrogate, '\uFFFD');
}
