#!/usr/bin/env node
// Sign-in screen cost in headless Chromium on loopback against the demo server:
// the Brotli bytes of what it loads (the form the shell embeds) and the time
// from navigation start until the register button is usable and painted. Median of N runs,
// each in a fresh browser context (cold cache).
//   node bench/ui_signin.mjs [runs]      (needs dist/: npm run build)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 10);
if (!existsSync(path.join(root, 'dist', 'index.html'))) throw new Error('dist/ is missing: run `npm run build` first');

const port = await new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});
const dataDir = mkdtempSync(path.join(tmpdir(), 'vantor-bench-'));
const server = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
  cwd: path.join(root, 'devserver'),
  env: { ...process.env, PORT: String(port), HOST: '127.0.0.1', VANTOR_DATA_DIR: dataDir, VANTOR_DIST_DIR: path.join(root, 'dist'), VANTOR_LOG: 'warn' },
  stdio: ['ignore', 'inherit', 'inherit'],
});
const base = `http://127.0.0.1:${port}`;
for (let i = 0; ; i++) {
  try {
    if ((await fetch(base + '/health')).ok) break;
  } catch {}
  if (i > 300) throw new Error('demo server did not start');
  await new Promise((r) => setTimeout(r, 100));
}

const executablePath = process.env.CHROMIUM_PATH || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({ executablePath, headless: true });
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const times = [];
let loaded = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    // Stamps the moment the register button exists and is enabled.
    await page.addInitScript(() => {
      const check = () => {
        const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
        if (b && !b.disabled) {
          // Counted once the frame holding it has been painted.
          requestAnimationFrame(() => setTimeout(() => (window.__vantorReady = performance.now()), 0));
          return true;
        }
        return false;
      };
      new MutationObserver((_, obs) => check() && obs.disconnect()).observe(document, { childList: true, subtree: true });
    });
    const bodies = [];
    page.on('response', async (res) => {
      try {
        bodies.push({ url: new URL(res.url()).pathname, body: await res.body() });
      } catch {}
    });
    await page.goto(base + '/');
    await page.waitForFunction(() => typeof window.__vantorReady === 'number');
    times.push(await page.evaluate(() => window.__vantorReady));
    await page.waitForLoadState('networkidle');
    loaded = bodies;
    await context.close();
  }
} finally {
  await browser.close();
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  rmSync(dataDir, { recursive: true, force: true });
}

let total = 0;
for (const r of loaded) {
  const br = brotliCompressSync(r.body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += br;
  console.log(`  ${r.url.padEnd(34)} ${String(r.body.length).padStart(9)} B raw ${String(br).padStart(8)} B brotli`);
}
console.log(`sign-in screen loads: ${loaded.length} files, ${total} B brotli (${(total / 1024).toFixed(1)} KiB)`);
console.log(`time to interactive: median ${median(times).toFixed(0)} ms over ${runs} runs (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`);
