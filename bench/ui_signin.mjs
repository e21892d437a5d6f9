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
// Every page is timed twice over: driven by Playwright, whose DevTools session
// turns on the runtime agent, and in a Chromium driven over its debugging pipe
// without that agent, as the program's users run the page. With the agent on,
// V8 records a full stack, with line numbers, for every error object made:
// React DOM makes a few while it loads, and finding their lines means parsing
// the whole bundle again (V8.CollectSourcePositions, ~120 ms here). Only
// the second figure is what a user waits for; the first is kept to compare
// with earlier runs.
//   node bench/ui_signin.mjs [runs] [ui-dir ...]      (needs dist/: npm run build)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

// In the page from its first script on: when React listens at the root, when
// the screen is interactive, and a frame later. Hydration changes nothing in
// the document, so nothing to observe: look again after every task until it holds.
const PROBE = `(() => {
  const ready = () => ${SIGN_IN_READY};
  const check = () => {
    const rootEl = document.getElementById('root');
    if (window.__vantorListening === undefined && rootEl && Object.keys(rootEl).some((k) => k.startsWith('__reactContainer$'))) window.__vantorListening = performance.now();
    if (!document.body || !ready()) return setTimeout(check, 0);
    window.__vantorInteractive = performance.now();
    requestAnimationFrame(() => setTimeout(() => (window.__vantorReady = performance.now()), 0));
  };
  check();
})()`;

// Read once __vantorReady is set: the figures, or null while the paint entry
// is not there yet (it may be reported a little after the frame itself).
const READOUT = `(() => {
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  if (!fcp) return null;
  return {
    fcp: fcp.startTime,
    interactive: window.__vantorInteractive,
    ready: window.__vantorReady,
    // the bundle has arrived; it is compiled and run after this (a page without one has none)
    script: performance.getEntriesByType('resource').find((e) => /\\/assets\\/app-[^/]*\\.js$/.test(e.name))?.responseEnd ?? null,
    // React listens at the root: a click from here on is answered (a root
    // still hydrating is hydrated at once for it); one before is lost
    listening: window.__vantorListening ?? window.__vantorInteractive,
  };
})()`;

// Gives up on a page that never gets there instead of waiting forever.
async function until(what, probe, timeout = 60_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`ui_signin: ${what} did not happen within ${timeout / 1000} s`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Playwright: navigation start → first contentful paint; → interactive; → its frame painted.
const browser = await launchChromium();
async function timeWithPlaywright(url, bodies) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.route(base + '/__floor', (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: FLOOR_PAGE }));
    await page.addInitScript(PROBE);
    if (bodies) {
      page.on('response', async (res) => {
        try {
          bodies.push({ url: new URL(res.url()).pathname, body: await res.body() });
        } catch {}
      });
    }
    await page.goto(url);
    await until('the sign-in screen', () => page.evaluate(() => typeof window.__vantorReady === 'number'));
    const t = await until('the paint entry', () => page.evaluate(READOUT));
    await page.waitForLoadState('networkidle');
    return t;
  } finally {
    await context.close();
  }
}

// The same, in a Chromium of its own spoken to over --remote-debugging-pipe
// with only the Target, Page, Fetch (floor page) and Runtime.evaluate calls:
// no runtime agent, so V8 keeps no stacks for the page's error objects.
const bare = await (async () => {
  const executablePath = process.env.CHROMIUM_PATH || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim();
  const profile = mkdtempSync(path.join(tmpdir(), 'vantor-bench-chromium-'));
  const proc = spawn(executablePath, ['--headless', '--no-sandbox', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check', '--remote-debugging-pipe', `--user-data-dir=${profile}`, '--window-size=1440,900', 'about:blank'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  const exited = new Promise((r) => proc.once('exit', r));
  const [toBrowser, fromBrowser] = [proc.stdio[3], proc.stdio[4]];
  const waiting = new Map();
  const listeners = new Set();
  let next = 0;
  let buf = '';
  fromBrowser.on('error', () => {});
  fromBrowser.on('data', (d) => {
    buf += d.toString();
    for (let i; (i = buf.indexOf('\0')) >= 0; ) {
      const msg = JSON.parse(buf.slice(0, i));
      buf = buf.slice(i + 1);
      const w = msg.id !== undefined && waiting.get(msg.id);
      if (w) {
        waiting.delete(msg.id);
        if (msg.error) w.reject(new Error(`${w.method}: ${msg.error.message}`));
        else w.resolve(msg.result);
      } else if (msg.method) for (const l of listeners) l(msg);
    }
  });
  exited.then(() => {
    for (const w of waiting.values()) w.reject(new Error('ui_signin: Chromium exited'));
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = ++next;
      waiting.set(id, { resolve, reject, method });
      toBrowser.write(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }) + '\0');
    });
  const time = async (url) => {
    const { browserContextId } = await send('Target.createBrowserContext', { disposeOnDetach: true });
    try {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank', browserContextId });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      const floor = (msg) => {
        if (msg.sessionId !== sessionId || msg.method !== 'Fetch.requestPaused') return;
        void send('Fetch.fulfillRequest', {
          requestId: msg.params.requestId,
          responseCode: 200,
          responseHeaders: [{ name: 'content-type', value: 'text/html; charset=utf-8' }],
          body: Buffer.from(FLOOR_PAGE).toString('base64'),
        }, sessionId).catch(() => {});
      };
      listeners.add(floor);
      try {
        await send('Page.enable', {}, sessionId);
        await send('Fetch.enable', { patterns: [{ urlPattern: base + '/__floor' }] }, sessionId);
        await send('Page.addScriptToEvaluateOnNewDocument', { source: PROBE }, sessionId);
        await send('Page.navigate', { url }, sessionId);
        const evaluate = async (expression) => (await send('Runtime.evaluate', { expression, returnByValue: true }, sessionId)).result.value;
        await until('the sign-in screen', () => evaluate('typeof window.__vantorReady === "number"'));
        return await until('the paint entry', () => evaluate(READOUT));
      } finally {
        listeners.delete(floor);
      }
    } finally {
      await send('Target.disposeBrowserContext', { browserContextId }).catch(() => {});
    }
  };
  const close = async () => {
    // Browser.close lets every process of it end; a killed launcher can leave them writing the profile
    await Promise.race([send('Browser.close').catch(() => {}), new Promise((r) => setTimeout(r, 10_000))]);
    if (proc.exitCode === null) proc.kill();
    await exited;
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.error(`ui_signin: left ${profile}: ${e.message}`);
    }
  };
  return { time, close };
})();

const drivers = [
  { name: 'Playwright (DevTools runtime agent on)', time: timeWithPlaywright },
  { name: 'no DevTools runtime agent, as users run it', time: bare.time },
];
const floor = drivers.map(() => []);
const ours = drivers.map(() => servers.map(() => []));
let loaded = [];
try {
  for (const d of drivers) await d.time(base + '/'); // warms the server and the browser, not counted
  for (let i = 0; i < runs; i++) {
    for (let j = 0; j < drivers.length; j++) {
      floor[j].push(await drivers[j].time(base + '/__floor'));
      for (let k = 0; k < servers.length; k++) {
        const bodies = [];
        ours[j][k].push(await drivers[j].time(servers[k].base + '/', j === 0 && k === 0 ? bodies : undefined));
        if (j === 0 && k === 0) loaded = bodies;
      }
    }
  }
} finally {
  await browser.close().catch(() => {});
  await bare.close().catch(() => {});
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
  `first contentful paint ${fmt(rs.map((r) => r.fcp))}; ` +
  (rs.every((r) => r.script !== null) ? `bundle received ${fmt(rs.map((r) => r.script))}; ` : '') +
  `clicks answered from ${fmt(rs.map((r) => r.listening))}; ` +
  `interactive ${fmt(rs.map((r) => r.interactive))}; interactive and painted ${fmt(rs.map((r) => r.ready))}`;
console.log(`sign-in screen loads: ${loaded.length} files, ${total} B brotli (${(total / 1024).toFixed(1)} KiB)`);
console.log(`from navigation start, ${runs} runs each:`);
for (let j = 0; j < drivers.length; j++) {
  console.log(` ${drivers[j].name}:`);
  console.log(`  sign-in screen (dist/): ${line(ours[j][0])}`);
  for (let k = 1; k < servers.length; k++) console.log(`  sign-in screen (${servers[k].dir}): ${line(ours[j][k])}`);
  console.log(`  floor, a page with the same button only (no script): ${line(floor[j])}`);
}
