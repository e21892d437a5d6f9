#!/usr/bin/env node
// Sign-in screen cost in headless Chromium on loopback against the demo server:
// the Brotli bytes of what it loads (the form the shell embeds); from navigation
// start, the first contentful paint, and the time until the register button is
// interactive (React's handlers attached to it, the build-time copy fully taken
// over) and that frame painted. A button painted from the copy is not counted
// as interactive. Also when the bundle has arrived and when React listens at
// the root (clicks before that are lost; later ones are answered).
// Beside it in the same run, the floor: a page with the same button only, served
// from the same origin and timed the same way. Given other UI builds (dist
// directories), each is served by a demo server of its own and timed alike.
// Runs alternate between all pages, each in a fresh browser context (cold
// cache); medians of N each.
//   node bench/ui_signin.mjs [runs] [ui-dir ...]      (needs dist/: npm run build)
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { launchChromium, median, requireDist, root, SIGN_IN_READY, startDemoServer } from './support/demo.mjs';

const runs = Number(process.argv[2] ?? 10);
const others = process.argv.slice(3).map((d) => path.resolve(d));
const FLOOR_PAGE = '<!doctype html><html lang="zh-CN"><head><meta charset="UTF-8"></head><body><button>1. 注册本机设备</button></body></html>';
requireDist();
const servers = [{ dir: path.join(root, 'dist'), ...(await startDemoServer()) }];
for (const dir of others) servers.push({ dir, ...(await startDemoServer(dir)) });
const base = servers[0].base;
const browser = await launchChromium();

// Navigation start → first contentful paint; → interactive; → its frame painted.
async function timeToInteractive(url, bodies) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.route(base + '/__floor', (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: FLOOR_PAGE }));
    // Hydration changes nothing in the document, so nothing to observe: look
    // again after every task until it holds.
    await page.addInitScript(`(() => {
      const ready = () => ${SIGN_IN_READY};
      const check = () => {
        const rootEl = document.getElementById('root');
        if (window.__vantorListening === undefined && rootEl && Object.keys(rootEl).some((k) => k.startsWith('__reactContainer$'))) window.__vantorListening = performance.now();
        if (!document.body || !ready()) return setTimeout(check, 0);
        window.__vantorInteractive = performance.now();
        requestAnimationFrame(() => setTimeout(() => (window.__vantorReady = performance.now()), 0));
      };
      check();
    })()`);
    if (bodies) {
      page.on('response', async (res) => {
        try {
          bodies.push({ url: new URL(res.url()).pathname, body: await res.body() });
        } catch {}
      });
    }
    await page.goto(url);
    await page.waitForFunction(() => typeof window.__vantorReady === 'number');
    const t = await page.evaluate(async () => ({
      // the paint entry may be reported a little after the frame itself
      fcp: await new Promise((resolve) => {
        const seen = performance.getEntriesByName('first-contentful-paint')[0];
        if (seen) return resolve(seen.startTime);
        new PerformanceObserver((list, obs) => {
          const e = list.getEntriesByName('first-contentful-paint')[0];
          if (e) {
            obs.disconnect();
            resolve(e.startTime);
          }
        }).observe({ type: 'paint', buffered: true });
      }),
      interactive: window.__vantorInteractive,
      ready: window.__vantorReady,
      // the bundle has arrived; it is compiled and run after this
      script: performance.getEntriesByType('resource').find((e) => /\/assets\/app-[^/]*\.js$/.test(e.name))?.responseEnd ?? NaN,
      // React listens at the root: a click from here on is answered (a root
      // still hydrating is hydrated at once for it); one before is lost
      listening: window.__vantorListening ?? window.__vantorInteractive,
    }));
    await page.waitForLoadState('networkidle');
    return t;
  } finally {
    await context.close();
  }
}

const floor = [];
const ours = servers.map(() => []);
let loaded = [];
try {
  await timeToInteractive(base + '/'); // warms the server and the browser, not counted
  for (let i = 0; i < runs; i++) {
    floor.push(await timeToInteractive(base + '/__floor'));
    for (let k = 0; k < servers.length; k++) {
      const bodies = [];
      ours[k].push(await timeToInteractive(servers[k].base + '/', k === 0 ? bodies : undefined));
      if (k === 0) loaded = bodies;
    }
  }
} finally {
  await browser.close();
  for (const s of servers) await s.stop();
}

let total = 0;
for (const r of loaded) {
  const br = brotliCompressSync(r.body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += br;
  console.log(`  ${r.url.padEnd(34)} ${String(r.body.length).padStart(9)} B raw ${String(br).padStart(8)} B brotli`);
}
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
const line = (rs) =>
  `first contentful paint ${fmt(rs.map((r) => r.fcp))}; bundle received ${fmt(rs.map((r) => r.script))}; clicks answered from ${fmt(rs.map((r) => r.listening))}; ` +
  `interactive ${fmt(rs.map((r) => r.interactive))}; interactive and painted ${fmt(rs.map((r) => r.ready))}`;
console.log(`sign-in screen loads: ${loaded.length} files, ${total} B brotli (${(total / 1024).toFixed(1)} KiB)`);
console.log(`from navigation start, ${runs} runs each:`);
console.log(`  sign-in screen (dist/): ${line(ours[0])}`);
for (let k = 1; k < servers.length; k++) console.log(`  sign-in screen (${servers[k].dir}): ${line(ours[k])}`);
console.log(`  floor, a page with the same button only: ${line(floor)}`);
