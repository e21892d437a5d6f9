// The two shapes of e2e file: a fresh page per test, or one signed-in page
// shared by the whole file. Either way each file gets its own server and browser.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, type TestContext } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { ARTIFACTS_DIR, launchBrowser, openApp, signIn, startServer, type AppPage, type DemoServer, type OpenOptions, type ServerOptions } from './harness';

// A failed test leaves what the page showed, said and was answered in
// artifacts/e2e/failed/<test>*; an intermittent failure is otherwise lost.
async function keepFailure(ctx: TestContext, apps: AppPage[]): Promise<void> {
  if (ctx.task.result?.state !== 'fail') return;
  const dir = path.join(ARTIFACTS_DIR, 'failed');
  mkdirSync(dir, { recursive: true });
  const stem = path.join(dir, `${path.basename(ctx.task.file?.name ?? 'e2e')}-${ctx.task.name}`.replace(/[^\w.-]+/g, '_'));
  for (const [i, a] of apps.entries()) {
    const base = apps.length > 1 ? `${stem}-${i + 1}` : stem;
    writeFileSync(`${base}.console.txt`, a.console.join('\n') + '\n');
    writeFileSync(`${base}.answers.json`, JSON.stringify(a.apiAnswers, null, 1) + '\n');
    try {
      await a.page.screenshot({ path: `${base}.png` });
      writeFileSync(`${base}.html`, await a.page.content());
    } catch {
      // the page may be gone already
    }
  }
}

export type PagePerTest = {
  readonly server: DemoServer;
  readonly browser: Browser;
  /** A fresh page on `server` (this file's own unless given); closed after the test, failing on CSP violations. */
  open(opts?: OpenOptions & { server?: DemoServer }): Promise<AppPage>;
};

export function pagePerTest(serverOpts: ServerOptions = {}): PagePerTest {
  let server: DemoServer;
  let browser: Browser;
  let opened: AppPage[] = [];
  beforeAll(async () => {
    [server, browser] = await Promise.all([startServer(serverOpts), launchBrowser()]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });
  afterEach(async (ctx) => {
    const apps = opened;
    opened = [];
    await keepFailure(ctx, apps);
    for (const a of apps) {
      await a.close();
      expect(a.cspViolations, 'content-security-policy violations').toEqual([]);
    }
  });
  return {
    get server() {
      return server;
    },
    get browser() {
      return browser;
    },
    async open(opts = {}) {
      const { server: target, ...openOpts } = opts;
      const app = await openApp(browser, target ?? server, openOpts);
      opened.push(app);
      return app;
    },
  };
}

export type SharedApp = { readonly server: DemoServer; readonly app: AppPage };

/**
 * One device signed in as `code` for the whole file (the demo server limits
 * devices per employee); after each test the page must have had no CSP
 * violation and no uncaught error. `watch` sees the page before sign-in.
 */
export function sharedApp(opts: { code: string; viewport?: OpenOptions['viewport']; watch?: (page: Page) => void }): SharedApp {
  let server: DemoServer;
  let browser: Browser;
  let app: AppPage;
  beforeAll(async () => {
    [server, browser] = await Promise.all([startServer(), launchBrowser()]);
    app = await openApp(browser, server, { viewport: opts.viewport });
    opts.watch?.(app.page);
    await signIn(app.page, opts.code);
  });
  afterAll(async () => {
    await app?.close();
    await browser?.close();
    await server?.stop();
  });
  afterEach(async (ctx) => {
    await keepFailure(ctx, [app]);
    expect(app.cspViolations, 'content-security-policy violations').toEqual([]);
    expect(app.console.filter((l) => l.startsWith('pageerror')), 'page errors').toEqual([]);
  });
  return {
    get server() {
      return server;
    },
    get app() {
      return app;
    },
  };
}
