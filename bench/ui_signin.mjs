#!/usr/bin/env node
// Sign-in screen cost in headless Chromium on loopback against the demo server:
// the Brotli bytes of what it loads (the form the shell embeds) and the time
// from navigation start until the register button is usable and painted.
// Beside it in the same run, the floor: a page with the same button only, served
// from the same origin and timed the same way. Runs alternate between the two,
// each in a fresh browser context (cold cache); medians of N each.
//   node bench/ui_signin.mjs [runs]      (needs dist/: npm run build)
import { brotliCompressSync, constants } from 'node:zlib';
import { launchChromium, median, requireDist, startDemoServer } from './support/demo.mjs';

const runs = Number(process.argv[2] ?? 10);
const FLOOR_PAGE = '<!doctype html><html lang="zh-CN"><head><meta charset="UTF-8"></head><body><button>1. 注册本机设备</button></body></html>';
requireDist();
const { base, stop } = await startDemoServer();
const browser = await launchChromium();

// Navigation start → the register button exists, is enabled and its frame has been painted.
async function timeToInteractive(url, bodies) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.route(base + '/__floor', (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: FLOOR_PAGE }));
    await page.addInitScript(() => {
      const check = () => {
        const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
        if (b && !b.disabled) {
          requestAnimationFrame(() => setTimeout(() => (window.__vantorReady = performance.now()), 0));
          return true;
        }
        return false;
      };
      if (!check()) new MutationObserver((_, obs) => check() && obs.disconnect()).observe(document, { childList: true, subtree: true });
    });
    if (bodies) {
      page.on('response', async (res) => {
        try {
          bodies.push({ url: new URL(res.url()).pathname, body: await res.body() });
        } catch {}
      });
    }
    await page.goto(url);
    await page.waitForFunction(() => typeof window.__vantorReady === 'number');
    const t = await page.evaluate(() => window.__vantorReady);
    await page.waitForLoadState('networkidle');
    return t;
  } finally {
    await context.close();
  }
}

const ours = [];
const floor = [];
let loaded = [];
try {
  await timeToInteractive(base + '/'); // warms the server and the browser, not counted
  for (let i = 0; i < runs; i++) {
    floor.push(await timeToInteractive(base + '/__floor'));
    const bodies = [];
    ours.push(await timeToInteractive(base + '/', bodies));
    loaded = bodies;
  }
} finally {
  await browser.close();
  await stop();
}

let total = 0;
for (const r of loaded) {
  const br = brotliCompressSync(r.body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += br;
  console.log(`  ${r.url.padEnd(34)} ${String(r.body.length).padStart(9)} B raw ${String(br).padStart(8)} B brotli`);
}
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
console.log(`sign-in screen loads: ${loaded.length} files, ${total} B brotli (${(total / 1024).toFixed(1)} KiB)`);
console.log(`time to interactive over ${runs} runs: sign-in screen ${fmt(ours)}; floor, a page with the same button only ${fmt(floor)}`);
