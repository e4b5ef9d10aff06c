// Colours from elsewhere (a COLOR in a file, a server calendar's colour) on the app's palette.
// Small on purpose: the page loads it at start (the editor), while colour names stay with the .ics reader.
import { eventColorList } from './icsRecord';


function rgbOf(text: string): [number, number, number] | undefined {
  const v = text.trim().toLowerCase();
  let m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})(?:[0-9a-f]{2})?$/.exec(v);
  if (m) return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
  m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(v);
  if (m) return [parseInt(m[1] + m[1], 16), parseInt(m[2] + m[2], 16), parseInt(m[3] + m[3], 16)];
  return undefined;
}

/** The app colour nearest to a hex colour (#rgb, #rrggbb, #rrggbbaa), by a weighted RGB distance. */
export function nearestColor(text: string): string | undefined {
  const exact = text.trim().toLowerCase();
  if (eventColorList.includes(exact)) return exact;
  const rgb = rgbOf(text);
  if (!rgb) return undefined;
  let best = eventColorList[0];
  let bestD = Infinity;
  for (const c of eventColorList) {
    const [r, g, b] = rgbOf(c)!;
    const rm = (r + rgb[0]) / 2;
    const dr = r - rgb[0];
    const dg = g - rgb[1];
    const db = b - rgb[2];
    const d = (2 + rm / 256) * dr * dr + 4 * dg * dg + (2 + (255 - rm) / 256) * db * db;
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}
