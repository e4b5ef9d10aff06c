// Colours from elsewhere (a COLOR in a file, a server calendar's colour) on the app's palette.
import { eventColorList } from './icsRecord';

const cssColors: Record<string, string> = {
  black: '#000000', white: '#ffffff', red: '#ff0000', darkred: '#8b0000', crimson: '#dc143c', firebrick: '#b22222',
  tomato: '#ff6347', salmon: '#fa8072', coral: '#ff7f50', orange: '#ffa500', darkorange: '#ff8c00', gold: '#ffd700',
  yellow: '#ffff00', brown: '#a52a2a', chocolate: '#d2691e', green: '#008000', darkgreen: '#006400', lime: '#00ff00',
  limegreen: '#32cd32', forestgreen: '#228b22', seagreen: '#2e8b57', olive: '#808000', teal: '#008080', darkcyan: '#008b8b',
  cyan: '#00ffff', aqua: '#00ffff', turquoise: '#40e0d0', blue: '#0000ff', navy: '#000080', darkblue: '#00008b',
  royalblue: '#4169e1', dodgerblue: '#1e90ff', steelblue: '#4682b4', skyblue: '#87ceeb', cornflowerblue: '#6495ed',
  purple: '#800080', indigo: '#4b0082', violet: '#ee82ee', darkviolet: '#9400d3', blueviolet: '#8a2be2',
  mediumpurple: '#9370db', orchid: '#da70d6', magenta: '#ff00ff', fuchsia: '#ff00ff', deeppink: '#ff1493',
  hotpink: '#ff69b4', pink: '#ffc0cb', mediumvioletred: '#c71585', gray: '#808080', grey: '#808080',
  darkgray: '#a9a9a9', darkgrey: '#a9a9a9', dimgray: '#696969', dimgrey: '#696969', slategray: '#708090', slategrey: '#708090',
  silver: '#c0c0c0', lightgray: '#d3d3d3', lightgrey: '#d3d3d3',
};

function rgbOf(text: string): [number, number, number] | undefined {
  let v = text.trim().toLowerCase();
  if (cssColors[v]) v = cssColors[v];
  let m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})(?:[0-9a-f]{2})?$/.exec(v);
  if (m) return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
  m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(v);
  if (m) return [parseInt(m[1] + m[1], 16), parseInt(m[2] + m[2], 16), parseInt(m[3] + m[3], 16)];
  return undefined;
}

/** The app colour nearest to a CSS colour (name or hex), by a weighted RGB distance. */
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
