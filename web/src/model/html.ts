const entities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

const special = /[&<>"']/;

/** Every user-supplied text and id goes through this before it enters markup. */
export function escapeHtml(v: unknown = ''): string {
  const s = String(v ?? '');
  // Most texts need nothing; testing first skips the replace and its callback (views escape thousands per render).
  return special.test(s) ? s.replace(/[&<>"']/g, (c) => entities[c]) : s;
}
