import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The shell embeds exactly the entry page and three scripts: the application
// bundle, the bridge wrapper and the Ed25519 code (both loaded on first use).
// Anything else in the output (an extra chunk, a stylesheet) fails the build.
function exactOutput(): Plugin {
  return {
    name: 'vantor-exact-output',
    apply: 'build',
    enforce: 'post',
    writeBundle(_opts, bundle) {
      const files = Object.keys(bundle).filter((f) => !f.endsWith('.map'));
      const scripts = files.filter((f) => /^assets\/[^/]+\.js$/.test(f));
      const others = files.filter((f) => f !== 'index.html' && !scripts.includes(f));
      if (scripts.length !== 3 || others.length > 0 || !files.includes('index.html')) {
        this.error(`build must emit index.html and three scripts under assets/, got: ${files.sort().join(', ')}`);
      }
    },
  };
}

export default defineConfig({
  root: 'ui',
  base: './',
  plugins: [react(), exactOutput()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      treeshake: {
        moduleSideEffects: (id: string) => !/node_modules\/(qs|papaparse|pluralize|lodash-es|object-inspect|get-intrinsic|side-channel[^/]*|error-stack-parser|stackframe|@refinedev|@tanstack)\//.test(id),
      },
      output: {
        entryFileNames: 'assets/app-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    exclude: ['ui/e2e/**', 'ui/e2e-window/**', 'node_modules/**'],
    environment: 'jsdom',
    setupFiles: ['ui/test-setup.ts'],
    // antd renders slowly in jsdom; a loaded two-core machine needs the room.
    testTimeout: 30_000,
  },
});
