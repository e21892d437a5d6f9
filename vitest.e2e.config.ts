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
    // expect.poll's 1 s default is shorter than a busy 2-core machine needs
    // for a page to answer a click.
    expect: { poll: { timeout: 10_000 } },
    reporters: ['default'],
  },
});
