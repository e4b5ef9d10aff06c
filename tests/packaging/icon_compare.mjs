// Compares one size of a window's _NET_WM_ICON (xprop cardinals: width, height, then
// ARGB pixels, repeated per size) with raw RGBA pixels of the same size.
//   node icon_compare.mjs XPROP-FILE SIZE RGBA-FILE
import { readFileSync } from 'node:fs';

const [xpropFile, sizeText, rgbaFile] = process.argv.slice(2);
const size = Number(sizeText);
const text = readFileSync(xpropFile, 'utf8');
const values = text.slice(text.indexOf(' ') + 1).split(',').map((v) => Number(v.trim()));
const rgba = readFileSync(rgbaFile);

let found = null;
for (let i = 0; i + 2 <= values.length; ) {
  const [w, h] = [values[i], values[i + 1]];
  if (!(w > 0 && h > 0)) break;
  if (w === size && h === size) found = values.slice(i + 2, i + 2 + w * h);
  i += 2 + w * h;
}
if (!found) {
  console.log(`no ${size} px image in the window icon`);
  process.exit(1);
}
let differing = 0;
for (let p = 0; p < size * size; p++) {
  const argb = found[p] >>> 0;
  const [a, r, g, b] = [argb >>> 24, (argb >>> 16) & 255, (argb >>> 8) & 255, argb & 255];
  const [R, G, B, A] = rgba.subarray(p * 4, p * 4 + 4);
  // Fully transparent pixels carry no colour worth comparing.
  if (a !== A || (A !== 0 && (r !== R || g !== G || b !== B))) differing++;
}
console.log(`${differing} of ${size * size} pixels differ`);
process.exit(differing === 0 ? 0 : 1);
