// The colour roles, generated from one seed colour in a light and a dark variant.

/** The preset seeds in swatch order; the first is the default. */
export const themeSeeds = ['#6750a4', '#0b57d0', '#006a6a', '#2e7d32', '#c25e00', '#b3261e', '#9c3d8f', '#5f6368'] as const;

export type Role =
  | 'primary'
  | 'on-primary'
  | 'primary-container'
  | 'on-primary-container'
  | 'secondary-container'
  | 'on-secondary-container'
  | 'surface'
  | 'card'
  | 'surface-container-high'
  | 'on-surface'
  | 'on-surface-variant'
  | 'outline'
  | 'outline-variant'
  | 'error'
  | 'inverse'
  | 'inverse-on';

/** Role name to colour text, in the order the roles are installed. */
export type Palette = Record<Role, string>;

export interface ThemeChoice {
  theme: string;
  seed: string;
}

const SEED_FORM = /^#[0-9a-f]{6}$/i;

// A hand-edited stored seed may be anything; a broken one must not give NaN colours.
function usableSeed(seed: unknown): string {
  return typeof seed === 'string' && SEED_FORM.test(seed) ? seed : themeSeeds[0];
}

// Half-up rounding that first drops binary noise, so 0.105 * 100 counts as 10.5 and not 10.4999…
function roundHalfUp(x: number): number {
  return Math.round(Number(x.toPrecision(12)));
}

export function hexToHueSaturation(seed: string): { h: number; s: number } {
  const n = parseInt(usableSeed(seed).slice(1), 16);
  const r = ((n >> 16) & 255) / 255;
  const g = ((n >> 8) & 255) / 255;
  const b = (n & 255) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const chroma = max - min;
  let d = 0;
  if (chroma !== 0) {
    if (max === r) d = ((g - b) / chroma) % 6;
    else if (max === g) d = (b - r) / chroma + 2;
    else d = (r - g) / chroma + 4;
  }
  // A hue just below 360 stays 360: the colour text reads it as 0.
  const h = roundHalfUp((d * 60 + 360) % 360);
  const s = max + min === 0 || chroma === 0 ? 0 : chroma / (1 - Math.abs(max + min - 1));
  return { h, s };
}

export function hsl(h: number, s: number, l: number): string {
  const sat = roundHalfUp(Math.min(1, Math.max(0, s)) * 100);
  const light = roundHalfUp(l * 1000) / 10;
  return `hsl(${h} ${sat}% ${light}%)`;
}

// [role, dark saturation source and factor, dark lightness, light ...]; a text is a fixed colour.
type Tone = readonly ['a' | 'n', number, number] | string;
const roles: readonly (readonly [Role, Tone, Tone])[] = [
  ['primary', ['a', 1, 0.8], ['a', 1, 0.4]],
  ['on-primary', ['a', 1, 0.2], '#fff'],
  ['primary-container', ['a', 1, 0.3], ['a', 1, 0.9]],
  ['on-primary-container', ['a', 1, 0.9], ['a', 1, 0.12]],
  ['secondary-container', ['a', 0.3, 0.3], ['a', 0.4, 0.89]],
  ['on-secondary-container', ['a', 0.4, 0.9], ['a', 0.4, 0.14]],
  ['surface', ['n', 1, 0.075], ['n', 1.4, 0.975]],
  ['card', ['n', 1, 0.105], ['n', 1, 0.995]],
  ['surface-container-high', ['n', 1, 0.165], ['n', 1.3, 0.92]],
  ['on-surface', ['n', 1, 0.9], ['n', 1, 0.1]],
  ['on-surface-variant', ['n', 1, 0.78], ['n', 1, 0.3]],
  ['outline', ['n', 0.8, 0.6], ['n', 0.8, 0.48]],
  ['outline-variant', ['n', 1, 0.3], ['n', 1.2, 0.84]],
  ['error', '#f2b8b5', '#b3261e'],
  ['inverse', ['n', 1, 0.9], ['n', 1, 0.2]],
  ['inverse-on', ['n', 1, 0.15], ['n', 1, 0.95]],
];

/** sRGB channels 0..1 of a colour text this module produces ("#rgb", "#rrggbb" or hsl()). */
function colourChannels(text: string): [number, number, number] {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text);
  if (hex) {
    const d = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join('') : hex[1];
    const n = parseInt(d, 16);
    return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
  }
  const m = /^hsl\(([\d.]+) ([\d.]+)% ([\d.]+)%\)$/.exec(text);
  if (!m) throw new Error(`not a palette colour: ${text}`);
  const [h, s, l] = [Number(m[1]), Number(m[2]) / 100, Number(m[3]) / 100];
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)];
}

function luminance(text: string): number {
  const [r, g, b] = colourChannels(text).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG contrast ratio of two palette colours. */
export function contrastRatio(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/** The ratio every text pair of the palette reaches (WCAG AA for normal text). */
export const textContrast = 4.5;

// Roles that carry text or sit under text, with the roles they must stand out from. Hues differ
// a lot in brightness at one HSL lightness (teal and green at 40 % are far lighter than violet),
// so the role's lightness is lowered in 0.5 % steps until every pair reaches the ratio.
const legible: readonly { dark: boolean; role: Role; against: readonly Role[] }[] = [
  { dark: false, role: 'primary', against: ['on-primary', 'card', 'surface', 'surface-container-high'] },
  { dark: true, role: 'primary-container', against: ['on-primary-container'] },
];

export function buildPalette(seed: string, dark: boolean): Palette {
  const { h, s } = hexToHueSaturation(seed);
  const accentSaturation = Math.min(0.85, Math.max(0.35, s));
  const neutralSaturation = Math.min(0.14, accentSaturation * 0.2);
  const palette = {} as Palette;
  const tones = {} as Record<Role, Tone>;
  const colour = (tone: Tone, lightness = typeof tone === 'string' ? 0 : tone[2]) =>
    typeof tone === 'string'
      ? tone
      : hsl(h, (tone[0] === 'a' ? accentSaturation : neutralSaturation) * tone[1], lightness);
  for (const [role, darkTone, lightTone] of roles) {
    tones[role] = dark ? darkTone : lightTone;
    palette[role] = colour(tones[role]);
  }
  for (const rule of legible) {
    const tone = tones[rule.role];
    if (rule.dark !== dark || typeof tone === 'string') continue;
    for (let l = tone[2]; l > 0 && rule.against.some((r) => contrastRatio(palette[rule.role], palette[r]) < textContrast); ) {
      l = Math.round((l - 0.005) * 1000) / 1000;
      palette[rule.role] = colour(tone, l);
    }
  }
  return palette;
}

/** The pair last given to applyTheme (a copy), which the system-scheme listener re-applies. */
export const themeChoice: ThemeChoice = { theme: 'system', seed: themeSeeds[0] };

/** Absent where there is no window (the model tests and benchmarks run in Node). */
export const darkSchemeQuery: MediaQueryList | undefined =
  typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : undefined;

export function applyTheme(choice: { theme: string; seed: string }): void {
  themeChoice.theme = choice.theme;
  themeChoice.seed = choice.seed;
  const dark = choice.theme === 'dark' || (choice.theme === 'system' && !!darkSchemeQuery?.matches);
  const palette = buildPalette(choice.seed, dark);
  const root = document.documentElement;
  for (const role of Object.keys(palette) as Role[]) root.style.setProperty(`--${role}`, palette[role]);
  const scheme = dark ? 'dark' : 'light';
  root.dataset.theme = scheme;
  root.style.setProperty('color-scheme', scheme);
}

let watching = false;

/** Attaches the one listener that lets theme "system" follow the system while the page runs. */
export function watchSystemScheme(): void {
  if (watching || !darkSchemeQuery) return;
  watching = true;
  darkSchemeQuery.addEventListener('change', () => {
    if (themeChoice.theme === 'system') applyTheme(themeChoice);
  });
}
