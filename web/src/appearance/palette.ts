// STUB: the palette is being written (issue 3); signatures are fixed.
export const themeSeeds = ['#6750a4', '#0b57d0', '#006a6a', '#2e7d32', '#c25e00', '#b3261e', '#9c3d8f', '#5f6368'] as const;
export function applyTheme(choice: { theme: string; seed: string }): void {
  document.documentElement.dataset.theme = choice.theme === 'dark' ? 'dark' : 'light';
}
export function watchSystemScheme(): void {}
