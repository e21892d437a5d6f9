// End-to-end harness: a demo API server on a free loopback port with a fresh
// data directory, headless Debian Chromium, and helpers to sign in.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page, type Response } from 'playwright-core';
import { SIGN_IN_READY } from '../test/signInReady.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, '..', '..');
export const DEVSERVER_DIR = path.join(REPO_ROOT, 'devserver');
export const DIST_DIR = path.join(REPO_ROOT, 'dist');
export const ARTIFACTS_DIR = path.join(REPO_ROOT, 'artifacts', 'e2e');

export type DemoServer = {
  base: string;
  port: number;
  dataDir: string;
  /** Everything the server wrote so far (stdout and stderr). */
  output(): string;
  stop(): Promise<void>;
};

export type ServerOptions = {
  /** Devices are approved at registration (the server's default). */
  autoApprove?: boolean;
  /** Further environment for the server. */
  env?: Record<string, string>;
};

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const addr = srv.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

// Ready means: our own child says it listens (its line names our data directory,
// so a server of another test file that got the same port cannot pass for it),
// and /health answers.
async function waitReady(base: string, dataDir: string, child: ChildProcess, output: () => string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) throw new ExitedEarly(output());
    if (output().includes(`(data ${dataDir}`)) {
      try {
        const res = await fetch(base + '/health');
        if (res.ok) return;
      } catch {
        // not answering yet
      }
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`demo server not ready after ${timeoutMs} ms:\n${output()}`);
}

class ExitedEarly extends Error {
  constructor(readonly output: string) {
    super(`demo server exited before it was ready:\n${output}`);
  }
}

async function startOnce(opts: ServerOptions): Promise<DemoServer> {
  const port = await freePort();
  const dataDir = mkdtempSync(path.join(tmpdir(), 'vantor-e2e-'));
  const env = {
    ...process.env,
    HOST: '127.0.0.1',
    PORT: String(port),
    VANTOR_DATA_DIR: dataDir,
    VANTOR_DIST_DIR: DIST_DIR,
    VANTOR_AUTO_APPROVE: opts.autoApprove === false ? '0' : '1',
    VANTOR_LOG: process.env.VANTOR_LOG ?? 'warn',
    ...opts.env,
  };
  // In-process TypeScript loader: one process to stop, no wrapper.
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], { cwd: DEVSERVER_DIR, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout!.on('data', (d) => (out += d));
  child.stderr!.on('data', (d) => (out += d));
  const base = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(timer);
    }
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    await waitReady(base, dataDir, child, () => out, 30_000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { base, port, dataDir, output: () => out, stop };
}

export async function startServer(opts: ServerOptions = {}): Promise<DemoServer> {
  if (!existsSync(path.join(DIST_DIR, 'index.html'))) throw new Error('dist/ is missing: run `npm run build` first');
  // A port found free can be taken by another file's server before ours binds it.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnce(opts);
    } catch (e) {
      if (!(e instanceof ExitedEarly) || !e.output.includes('EADDRINUSE') || attempt >= 5) throw e;
    }
  }
}

export function chromiumPath(): string {
  const fromEnv = process.env.CHROMIUM_PATH?.trim();
  if (fromEnv) return fromEnv;
  try {
    return execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium not found: install the Debian package or set CHROMIUM_PATH');
  }
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

export type AppPage = {
  context: BrowserContext;
  page: Page;
  /** Console lines in the order they came. */
  console: string[];
  /** Console lines that report a content-security-policy violation; `close()` fails while any remain. */
  cspViolations: string[];
  /** Every answer of the API server to a signed request (path, status, code). */
  apiAnswers: { path: string; status: number; code?: string; ok?: boolean }[];
  close(): Promise<void>;
};

export type OpenOptions = {
  /** Install Playwright's fake clock before the page loads. */
  clock?: boolean;
  viewport?: { width: number; height: number };
};

const CSP_RE = /content[- ]security[- ]policy/i;

export async function openApp(browser: Browser, server: DemoServer, opts: OpenOptions = {}): Promise<AppPage> {
  const context = await browser.newContext({ viewport: opts.viewport ?? { width: 1440, height: 900 }, locale: 'zh-CN' });
  const page = await context.newPage();
  const lines: string[] = [];
  const csp: string[] = [];
  const answers: AppPage['apiAnswers'] = [];
  page.on('console', (m) => {
    const t = m.text();
    lines.push(`${m.type()}: ${t}`);
    if (CSP_RE.test(t)) csp.push(t);
  });
  page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`));
  // Windows the app opens share its policy: their violations count as well.
  context.on('page', (p) => {
    if (p === page) return;
    p.on('console', (m) => {
      if (CSP_RE.test(m.text())) csp.push(`popup: ${m.text()}`);
    });
  });
  page.on('response', (res: Response) => {
    const req = res.request();
    const url = new URL(res.url());
    if (!url.pathname.startsWith('/api/') || !req.headers()['x-vsig']) return;
    res
      .json()
      .then((j: any) => answers.push({ path: url.pathname, status: res.status(), code: j?.code, ok: j?.ok }))
      .catch(() => answers.push({ path: url.pathname, status: res.status() }));
  });
  if (opts.clock) await page.clock.install();
  await page.goto(server.base + '/');
  // A fresh context holds no session: the page opens on the sign-in screen.
  await signInReady(page);
  // Closing fails on any violation nobody cleared, so no e2e run passes with one.
  const close = async () => {
    // A route handler still waiting on the network must not fail after the page is gone.
    await context.unrouteAll({ behavior: 'ignoreErrors' });
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
    if (csp.length > 0) throw new Error(`content-security-policy violations:\n${csp.join('\n')}`);
  };
  return { context, page, console: lines, cspViolations: csp, apiAnswers: answers, close };
}

/**
 * Waits until the sign-in screen answers clicks, not only shows: the page is
 * painted from a build-time copy before its script has taken it over.
 */
export async function signInReady(page: Page, timeout = 15_000): Promise<void> {
  // Asked from here: Playwright's in-page polling evaluates text, which the page's policy refuses.
  const deadline = Date.now() + timeout;
  while (!(await page.evaluate(SIGN_IN_READY))) {
    if (Date.now() > deadline) throw new Error(`the sign-in screen did not become interactive within ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Registers this browser's device for `code` on the sign-in screen; returns the status line. */
export async function registerDevice(page: Page, code: string): Promise<string> {
  await signInReady(page);
  await page.getByLabel('员工编号').fill(code);
  await page.getByRole('button', { name: '1. 注册本机设备' }).click();
  const status = page.getByRole('status').filter({ hasText: /注册|连不上/ }).filter({ hasNotText: '正在注册…' });
  await status.waitFor();
  return (await status.textContent()) ?? '';
}

/** Registers and logs in as `code`; resolves once the main layout shows. */
export async function signIn(page: Page, code: string): Promise<void> {
  const status = await registerDevice(page, code);
  if (!status.includes('已注册')) throw new Error(`registration of ${code} failed: ${status}`);
  // The buttons share one busy flag; a click while it spins is ignored.
  await page.locator('.ant-btn-loading').first().waitFor({ state: 'detached' });
  await page.getByRole('button', { name: '2. Hello 登录' }).click();
  await page.getByRole('button', { name: '退出' }).waitFor();
}

/** Saves a screenshot as artifacts/e2e/<name>.png; returns its path. */
export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const file = path.join(ARTIFACTS_DIR, name.replace(/[^\w.-]+/g, '_') + '.png');
  await page.screenshot({ path: file });
  return file;
}

/** Signature-level refusals: any of these means the server did not accept a signed request. */
export const SIGNATURE_REFUSALS = ['E_BAD_SIG', 'E_NONCE_REPLAY', 'E_EXPIRED_TS', 'E_BAD_TOKEN', 'E_NO_TOKEN'];

/** Waits until the (first) element shows. */
export async function visible(locator: import('playwright-core').Locator, timeout = 15_000): Promise<void> {
  await locator.first().waitFor({ state: 'visible', timeout });
}

/** Waits until no element matches any more. */
export async function gone(locator: import('playwright-core').Locator, timeout = 15_000): Promise<void> {
  await locator.first().waitFor({ state: 'detached', timeout });
}

/**
 * Picks `option` in the single select labelled `label` and waits until the
 * select shows it with its dropdown closed. A click that lands while the page
 * re-renders under the pointer (a list answer arriving) can miss the option;
 * such a pick is tried again, up to three times.
 */
export async function chooseOption(page: Page, label: string, option: string): Promise<void> {
  const select = page.locator('.ant-select').filter({ has: page.locator(`[aria-label="${label}"]`) });
  const open = page.locator('.ant-select-dropdown:visible');
  for (let attempt = 1; ; attempt++) {
    if ((await open.count()) === 0) await select.click();
    await open.locator('.ant-select-item-option').filter({ hasText: new RegExp(`^${option}$`) }).click();
    const deadline = Date.now() + 5_000;
    while (Date.now() < deadline) {
      const shown = (await select.first().innerText().catch(() => '')).trim();
      if (shown === option && (await open.count()) === 0) return;
      await page.waitForTimeout(100);
    }
    if (attempt === 3) throw new Error(`select ${label} did not take ${option}`);
  }
}
