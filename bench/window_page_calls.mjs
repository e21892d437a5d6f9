#!/usr/bin/env node
// What a page visit asks of the engine: in the real window, signed in, the
// calls of engine facilities that may keep memory per call are counted while
// each menu page is opened and left N times, and printed per visit.
//   node bench/window_page_calls.mjs [cycles] [page label ...]   (a label may be entry/tab, as in window_page_cycles)
// Runs itself through scripts/e2e-window.sh (automation build under Xvfb).
import { awayFrom, CYCLE, FINGERPRINT, MENU, menuEntryOf, runUnderWindowHarness, T, windowSession } from './support/window_session.mjs';

runUnderWindowHarness(import.meta.url);

const args = process.argv.slice(2);
const n = /^\d+$/.test(args[0] ?? '') ? Number(args.shift()) : 5;
const pages = args.length > 0 ? args : MENU;

// In the page: counters around the facilities. Constructors are replaced on
// window (callers look them up when they call), methods on their prototypes.
const PROBE = `
  if (window.__probe) return;
  var c = window.__probe = {};
  var bump = function (k) { c[k] = (c[k] || 0) + 1; };
  ['IntersectionObserver', 'ResizeObserver', 'MutationObserver', 'FontFace', 'CSSStyleSheet', 'Animation', 'KeyframeEffect'].forEach(function (name) {
    var E = window[name];
    if (typeof E !== 'function') return;
    var W = function () { bump('new ' + name); return Reflect.construct(E, arguments, new.target || W); };
    W.prototype = E.prototype;
    Object.setPrototypeOf(W, E);
    window[name] = W;
  });
  var wrap = function (obj, key, label, pred) {
    var f = obj && obj[key];
    if (typeof f !== 'function') return;
    obj[key] = function () { if (!pred || pred(this, arguments)) bump(label); return f.apply(this, arguments); };
  };
  wrap(window, 'matchMedia', 'matchMedia');
  wrap(window, 'getComputedStyle', 'getComputedStyle');
  wrap(window, 'getComputedStyle', 'getComputedStyle(detached)', function (t, a) { return a[0] && !a[0].isConnected; });
  wrap(window, 'requestAnimationFrame', 'requestAnimationFrame');
  wrap(window, 'setTimeout', 'setTimeout');
  wrap(window, 'clearTimeout', 'clearTimeout');
  wrap(window, 'setInterval', 'setInterval');
  wrap(window, 'clearInterval', 'clearInterval');
  wrap(Element.prototype, 'animate', 'Element.animate');
  wrap(Element.prototype, 'getAnimations', 'Element.getAnimations');
  wrap(Element.prototype, 'getBoundingClientRect', 'getBoundingClientRect');
  wrap(Element.prototype, 'attachShadow', 'attachShadow');
  wrap(HTMLElement.prototype, 'focus', 'focus');
  wrap(CSSStyleSheet.prototype, 'insertRule', 'insertRule');
  wrap(CSSStyleSheet.prototype, 'replaceSync', 'replaceSync');
  wrap(CSS, 'supports', 'CSS.supports');
  wrap(document, 'createElement', 'createElement(style)', function (t, a) { return String(a[0]).toLowerCase() === 'style'; });
  wrap(document, 'createElement', 'createElement');
  wrap(document, 'createElementNS', 'createElementNS');
  wrap(document, 'createRange', 'createRange');
  wrap(window, 'getSelection', 'getSelection');
  wrap(IntersectionObserver.prototype, 'observe', 'IntersectionObserver.observe');
  wrap(IntersectionObserver.prototype, 'disconnect', 'IntersectionObserver.disconnect');
  wrap(ResizeObserver.prototype, 'observe', 'ResizeObserver.observe');
  wrap(MutationObserver.prototype, 'observe', 'MutationObserver.observe');
  wrap(Element.prototype, 'scrollIntoView', 'scrollIntoView');
  wrap(Element.prototype, 'setPointerCapture', 'setPointerCapture');
  var listeners = function (t) { return t === window ? 'window' : t === document ? 'document' : t === document.body ? 'body' : t === document.documentElement ? 'html' : null; };
  var add = EventTarget.prototype.addEventListener, remove = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type) { var w = listeners(this); if (w) bump('+listener ' + w + ' ' + type); else if (this instanceof Node) bump('+listener node'); else bump('+listener ' + (this && this.constructor && this.constructor.name) + ' ' + type); return add.apply(this, arguments); };
  EventTarget.prototype.removeEventListener = function (type) { var w = listeners(this); if (w) bump('-listener ' + w + ' ' + type); else if (this instanceof Node) bump('-listener node'); else bump('-listener ' + (this && this.constructor && this.constructor.name) + ' ' + type); return remove.apply(this, arguments); };
`;

const { driver, By, click, signInScreen, signIn } = await windowSession();
try {
  await signInScreen();
  await signIn('ADMIN-001');
  await driver.wait(() => driver.executeScript(`return (${FINGERPRINT})('概览') !== null;`), T, 'overview');
  await driver.wait(async () => (await driver.findElements(By.css('.ant-message-notice'))).length === 0, T, 'a toast over the menu');
  await driver.manage().setTimeouts({ script: 2 * T + 10_000 });
  await driver.executeScript(PROBE);
  for (const label of pages) {
    const away = awayFrom(menuEntryOf(label));
    for (let i = 0; i < 2; i++) await driver.executeAsyncScript(CYCLE, label, away);
    const before = await driver.executeScript('return Object.assign({}, window.__probe);');
    for (let i = 0; i < n; i++) {
      const failed = await driver.executeAsyncScript(CYCLE, label, away);
      if (failed) throw new Error(failed);
    }
    const after = await driver.executeScript('return Object.assign({}, window.__probe);');
    console.log(`${label} (left for ${away}), per cycle over ${n} cycles:`);
    for (const k of Object.keys(after).sort()) {
      const d = (after[k] - (before[k] ?? 0)) / n;
      if (d !== 0) console.log(`  ${d.toFixed(1).padStart(8)}  ${k}`);
    }
  }
} finally {
  await driver.quit().catch(() => {});
}
