import { defineConfig } from 'vite';

export default defineConfig({
  root: 'web',
  publicDir: 'public',
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      // The page, and the .ics reader and writer that the page imports by its fixed name only when needed.
      input: { index: 'web/index.html', ics: 'web/src/exchange/ics.ts' },
      preserveEntrySignatures: 'exports-only',
      // One script and one style sheet for the page, both named index-<hash>.
      output: {
        entryFileNames: (chunk) => (chunk.name === 'ics' ? 'assets/ics.js' : 'assets/[name]-[hash].js'),
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
});
