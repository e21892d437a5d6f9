import { defineConfig } from 'vitest/config';

// Whole flows in a real browser against the demo server (scripts/e2e.sh).
export default defineConfig({
  test: {
    root: '.',
    include: ['ui/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: 2,
    reporters: ['default'],
  },
});
