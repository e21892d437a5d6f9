import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  root: 'ui',
  base: './',
  plugins: [react()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  server: { port: 5173, strictPort: true },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}'],
    exclude: ['ui/e2e/**', 'node_modules/**'],
    environment: 'jsdom',
  },
});
