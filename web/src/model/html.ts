const entities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Every user-supplied text and id goes through this before it enters markup. */
export function escapeHtml(v: unknown = ''): string {
  return String(v ?? '').replace(/[&<>"']/g, (c) => entities[c]);
}
