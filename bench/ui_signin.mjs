#!/usr/bin/env node
// Sign-in screen cost in headless Chromium on loopback against the demo server:
// the Brotli bytes of what it loads (the form the shell embeds) and the time
// from navigation start until the register button is usable and painted. Median of N runs,
// each in a fresh browser context (cold cache).
//   node bench/ui_signin.mjs [runs]      (needs dist/: npm run build)
import { brotliCompressSync, constants } from 'node:zlib';
import { launchChromium, median, requireDist, startDemoServer } from './support/demo.mjs';

const runs = Number(process.argv[2] ?? 10);
requireDist();
const { base, stop } = await startDemoServer();
const browser = await launchChromium();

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
  await stop();
}

let total = 0;
for (const r of loaded) {
  const br = brotliCompressSync(r.body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += br;
  console.log(`  ${r.url.padEnd(34)} ${String(r.body.length).padStart(9)} B raw ${String(br).padStart(8)} B brotli`);
}
console.log(`sign-in screen loads: ${loaded.length} files, ${total} B brotli (${(total / 1024).toFixed(1)} KiB)`);
console.log(`time to interactive: median ${median(times).toFixed(0)} ms over ${runs} runs (min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`);
