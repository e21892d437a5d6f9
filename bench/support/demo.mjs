// Shared by the browser benchmarks: the demo server on a free loopback port
// with a throw-away data directory, Debian's Chromium, and a median.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
// In the page: true once the sign-in screen answers clicks (the tests' own check).
import { SIGN_IN_READY } from '../../ui/test/signInReady.mjs';
export { SIGN_IN_READY };

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

export function requireDist() {
  if (!existsSync(path.join(root, 'dist', 'index.html'))) throw new Error('dist/ is missing: run `npm run build` first');
}

async function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
}

/** Starts the demo server serving dist/ (or another UI build); resolves once /health answers. */
export async function startDemoServer(distDir = path.join(root, 'dist')) {
  const port = await freePort();
  const dataDir = mkdtempSync(path.join(tmpdir(), 'vantor-bench-'));
  const server = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
    cwd: path.join(root, 'devserver'),
    env: { ...process.env, PORT: String(port), HOST: '127.0.0.1', VANTOR_DATA_DIR: dataDir, VANTOR_DIST_DIR: distDir, VANTOR_LOG: 'warn' },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  const stop = async () => {
    server.kill('SIGTERM');
    await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
    rmSync(dataDir, { recursive: true, force: true });
  };
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(base + '/health')).ok) break;
    } catch {}
    if (i > 300) {
      await stop();
      throw new Error('demo server did not start');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return { base, stop };
}

export function launchChromium() {
  const executablePath = process.env.CHROMIUM_PATH || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  return chromium.launch({ executablePath, headless: true });
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

/** Resolves once SIGN_IN_READY holds in `page`, asked from here (in-page polling evaluates text, which the page's policy refuses). */
export async function signInReady(page, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  while (!(await page.evaluate(SIGN_IN_READY))) {
    if (Date.now() > deadline) throw new Error('the sign-in screen did not become interactive');
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Registers the device and signs in as the demo employee, from the ready sign-in screen to the signed-in frame. */
export async function signIn(page) {
  await signInReady(page);
  await page.getByLabel('员工编号').fill('OP-001');
  await page.getByRole('button', { name: '1. 注册本机设备' }).click();
  await page.getByRole('status').filter({ hasText: '已注册' }).waitFor();
  await page.locator('.ant-btn-loading').first().waitFor({ state: 'detached' }).catch(() => {});
  await page.getByRole('button', { name: '2. Hello 登录' }).click();
  await page.getByRole('button', { name: '退出' }).waitFor();
}

// In the page: the register button's centre on the screen, or null while it is
// not there; the first call also starts watching for the page's answer to a
// click on it (the status line "先填员工编号"), stamped (ms since the epoch) in
// window.__benchAnswer.at at the animation frame after it appeared. The native
// launch benchmark does the same in its page script (bench/shell_launch.cpp).
export const FIND_REGISTER_BUTTON = `(() => {
  const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
  if (!b) return null;
  if (!window.__benchAnswer) {
    window.__benchAnswer = { at: 0 };
    const seen = () => {
      if (window.__benchAnswer.at || window.__benchAnswer.pending) return;
      const s = document.querySelector('[role=status]');
      if (!s || s.textContent.indexOf('先填员工编号') < 0) return;
      window.__benchAnswer.pending = true;
      requestAnimationFrame(() => { window.__benchAnswer.at = performance.timeOrigin + performance.now(); });
    };
    new MutationObserver(seen).observe(document, { childList: true, subtree: true, characterData: true });
  }
  const r = b.getBoundingClientRect();
  return [Math.round(window.screenX + r.left + r.width / 2), Math.round(window.screenY + (window.outerHeight - window.innerHeight) + r.top + r.height / 2)];
})()`;
