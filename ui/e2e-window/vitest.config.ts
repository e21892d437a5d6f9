import { defineConfig } from 'vitest/config';

// The real window, one at a time: every file drives the same X server and
// WebKitWebDriver (scripts/e2e-window.sh sets them up).
export default defineConfig({
  test: {
    root: '.',
    include: ['ui/e2e-window/**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    maxWorkers: 1,
    // expect.poll's 1 s default is shorter than a busy 2-core machine needs
    // for a page to answer a click.
    expect: { poll: { timeout: 10_000 } },
    reporters: ['default'],
  },
});
