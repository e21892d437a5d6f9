#!/usr/bin/env node
// What the engine keeps per call: in the real window (the sign-in screen, no
// page of ours changing), one facility is called N times in batches, and the
// web process's private dirty memory is read, settled, before and after;
// printed per call. A baseline that only makes the closures each call uses
// shows the floor; readings move by a few MiB either way between runs, so
// only a figure well above that (hundreds of bytes a call over 20,000 calls)
// says the engine keeps something.
//   node bench/window_engine_calls.mjs [calls] [experiment ...]
// Runs itself through scripts/e2e-window.sh (automation build under Xvfb).
import { runUnderWindowHarness, windowSession } from './support/window_session.mjs';

runUnderWindowHarness(import.meta.url);

const { environOf, privateKb, settledPss, treeOfBinary } = await import('./support/process_tree.mjs');

// Each body runs once per call with `i` and the shared `S` (made once by `setup`).
const EXPERIMENTS = {
  baseline: { body: 'var f = function () { return i; }; S.keep = f;' },
  'MediaQueryList add/remove change listener': {
    setup: "S.m = window.matchMedia('(min-width: 576px)');",
    body: "var f = function () { return i; }; S.m.addEventListener('change', f); S.m.removeEventListener('change', f);",
  },
  'MediaQueryList addListener/removeListener': {
    setup: "S.m = window.matchMedia('(min-width: 577px)');",
    body: 'var f = function () { return i; }; S.m.addListener(f); S.m.removeListener(f);',
  },
  'element add/remove listener': {
    setup: "S.d = document.body.appendChild(document.createElement('div'));",
    body: "var f = function () { return i; }; S.d.addEventListener('click', f); S.d.removeEventListener('click', f);",
  },
  'window add/remove listener': {
    body: "var f = function () { return i; }; window.addEventListener('resize', f); window.removeEventListener('resize', f);",
  },
  'element made, attached, detached': {
    body: "var d = document.createElement('div'); d.className = 'x' + (i % 50); document.body.appendChild(d); d.remove();",
  },
  'div holding 20 divs, attached, detached': {
    body: "var f = document.createElement('div'); for (var k = 0; k < 20; k++) f.appendChild(document.createElement('div')).textContent = 'x' + k; document.body.appendChild(f); f.remove();",
  },
  'form holding 20 divs, attached, detached': {
    body: "var f = document.createElement('form'); for (var k = 0; k < 20; k++) f.appendChild(document.createElement('div')).textContent = 'x' + k; document.body.appendChild(f); f.remove();",
  },
  'input in a div, attached, detached': {
    body: "var f = document.createElement('div'); f.appendChild(document.createElement('input')); document.body.appendChild(f); f.remove();",
  },
  'button in a div, attached, detached': {
    body: "var f = document.createElement('div'); f.appendChild(document.createElement('button')).textContent = 'b'; document.body.appendChild(f); f.remove();",
  },
  'svg icon in a span, attached, detached': {
    body: "var f = document.createElement('span'); var g = f.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg')); g.setAttribute('viewBox', '64 64 896 896'); g.setAttribute('width', '1em'); g.setAttribute('fill', 'currentColor'); g.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'path')).setAttribute('d', 'M890.5 755.3L537.9 269.2c-12.8-17.6-39-17.6-51.7 0L133.5 755.3A8 8 0 00140 768h75c5.1 0 9.9-2.5 12.9-6.6L512 369.8l284.1 391.6c3 4.1 7.8 6.6 12.9 6.6h75c6.5 0 10.3-7.4 6.5-12.7z'); document.body.appendChild(f); f.remove();",
  },
  'form holding 4 inputs, attached, detached': {
    body: "var f = document.createElement('form'); for (var k = 0; k < 4; k++) f.appendChild(document.createElement('div')).appendChild(document.createElement('input')).value = 'x' + k; document.body.appendChild(f); f.remove();",
  },
  'div holding 4 inputs, attached, detached': {
    body: "var f = document.createElement('div'); for (var k = 0; k < 4; k++) f.appendChild(document.createElement('div')).appendChild(document.createElement('input')).value = 'x' + k; document.body.appendChild(f); f.remove();",
  },
};

const args = process.argv.slice(2);
const calls = /^\d+$/.test(args[0] ?? '') ? Number(args.shift()) : 20_000;
const chosen = args.length > 0 ? args : Object.keys(EXPERIMENTS);
for (const k of chosen) if (!EXPERIMENTS[k]) throw new Error(`no experiment ${k} (one of ${Object.keys(EXPERIMENTS).join(', ')})`);

// The page's policy refuses text made into code, so the body goes into the script itself.
const run = (e) => `var done = arguments[arguments.length - 1], n = arguments[0];
  var S = {};
  ${e.setup ?? ''}
  var i = 0;
  var batch = function () {
    for (var end = Math.min(n, i + 1000); i < end; i++) { ${e.body} }
    if (i < n) setTimeout(batch, 0); else done(null);
  };
  batch();`;

const tree = () => treeOfBinary(binary, (pid) => environOf(pid, 'LOCALAPPDATA') === process.env.VANTOR_E2E_LOCALAPPDATA);
const settled = () => settledPss(tree, { stepMs: 1000, calmReadings: 4, within: 0.005, maxMs: 40_000 });
const web = (t) => t.find((p) => p.name.startsWith('WebKitWebProces')) ?? t[0];
const { driver, binary, signInScreen } = await windowSession();
try {
  await signInScreen();
  await driver.manage().setTimeouts({ script: 600_000 });
  console.log(`engine calls on the sign-in screen, ${calls} calls each; private dirty of the web content process`);
  for (const name of chosen) {
    const e = EXPERIMENTS[name];
    // A first, uncounted round: what the first calls build once is not a leak.
    await driver.executeAsyncScript(run(e), 2000);
    const before = web(await settled());
    await driver.executeAsyncScript(run(e), calls);
    const after = web(await settled());
    const kb = after.privateKb - before.privateKb;
    console.log(`  ${name.padEnd(44)} ${(before.privateKb / 1024).toFixed(1).padStart(7)} -> ${(after.privateKb / 1024).toFixed(1).padStart(7)} MiB  ${(kb / 1024 >= 0 ? '+' : '') + (kb / 1024).toFixed(2)} MiB  ${((kb * 1024) / calls).toFixed(0).padStart(6)} B per call`);
  }
} finally {
  await driver.quit().catch(() => {});
}
