#!/usr/bin/env node
// What a page visit asks of the engine: in the real window, signed in, the
// calls of engine facilities that may keep memory per call are counted while
// each menu page is opened and left N times, and printed per visit.
//   node bench/window_page_calls.mjs [cycles] [page label ...]
// Runs itself through scripts/e2e-window.sh (automation build under Xvfb).
import { spawnSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.VANTOR_E2E_WEBDRIVER) {
  const r = spawnSync('bash', [path.join(root, 'scripts/e2e-window.sh'), 'exec', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
  });
  process.exit(r.status ?? 1);
}
const { By, Key, until, WebDriver } = (await import('selenium-webdriver')).default;
const { Executor, HttpClient } = (await import('selenium-webdriver/http/index.js')).default;
const { SIGN_IN_READY } = await import('./support/demo.mjs');

const MENU = ['今日新增', '概览', 'G Ads 素材', 'AdHeart 选品', '域名板', '采集任务', '系统设置', '管理'];
const args = process.argv.slice(2);
const n = /^\d+$/.test(args[0] ?? '') ? Number(args.shift()) : 5;
const pages = args.length > 0 ? args : MENU;
const awayFrom = (p) => (p === '概览' ? '今日新增' : '概览');
const T = 30_000;
const visible = async (d, by) => {
  const el = await d.wait(until.elementLocated(by), T, `nothing matches ${by}`);
  await d.wait(until.elementIsVisible(el), T);
  return el;
};
const click = async (d, by) => {
  const el = await visible(d, by);
  await d.wait(until.elementIsEnabled(el), T);
  await el.click();
};
const type = async (d, by, text) => {
  const el = await visible(d, by);
  await el.click();
  await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await el.sendKeys(text);
  await d.wait(async () => (await el.getAttribute('value')) === text, T, `field did not take ${text}`);
};
const button = (name) => By.xpath(`//button[normalize-space(.)='${name}']`);
const field = (label) => By.xpath(`//input[@aria-label='${label}']`);

const FINGERPRINT = `function (label) {
  var sel = document.querySelector('.ant-menu-item-selected');
  if (!sel || sel.textContent.trim() !== label) return null;
  var main = document.querySelector('main');
  if (!main) return null;
  if (main.querySelector('.ant-spin-spinning, .ant-skeleton-active, .ant-btn-loading, canvas[data-picture=loading]')) return null;
  return main.getElementsByTagName('*').length + ':' + main.textContent.length;
}`;
const CYCLE = `var done = arguments[arguments.length - 1], label = arguments[0], away = arguments[1];
  var fingerprint = ${FINGERPRINT};
  var open = function (entry, then) {
    var item = Array.from(document.querySelectorAll('[role=menuitem]')).find(function (m) { return m.textContent.trim() === entry; });
    if (!item) return done('no menu entry ' + entry);
    item.click();
    var last = null, same = 0, deadline = Date.now() + ${T};
    var poll = function () {
      var now = fingerprint(entry);
      same = now !== null && now === last ? same + 1 : 0;
      last = now;
      if (same >= 2) return then();
      if (Date.now() > deadline) return done(entry + ' did not finish loading');
      setTimeout(poll, 100);
    };
    poll();
  };
  open(label, function () { open(away, function () { done(null); }); });`;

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

const binary = realpathSync(process.env.VANTOR_E2E_BINARY);
const driver = WebDriver.createSession(new Executor(new HttpClient(process.env.VANTOR_E2E_WEBDRIVER)), {
  'webkitgtk:browserOptions': { binary, args: [] },
});
try {
  await visible(driver, button('1. 注册本机设备'));
  await driver.wait(() => driver.executeScript(`return ${SIGN_IN_READY};`), T, 'the sign-in screen interactive');
  await type(driver, field('服务器地址'), process.env.VANTOR_E2E_API_BASE);
  await type(driver, field('员工编号'), 'ADMIN-001');
  await click(driver, button('1. 注册本机设备'));
  await driver.wait(() => driver.executeScript('return document.body.innerText.indexOf("已注册") >= 0'), T, 'registration');
  await driver.wait(async () => (await driver.findElements(By.css('.ant-btn-loading'))).length === 0, T, 'busy flag');
  await click(driver, button('2. Hello 登录'));
  await visible(driver, button('退出'));
  await driver.wait(() => driver.executeScript(`return (${FINGERPRINT})('概览') !== null;`), T, 'overview');
  await driver.wait(async () => (await driver.findElements(By.css('.ant-message-notice'))).length === 0, T, 'a toast over the menu');
  await driver.manage().setTimeouts({ script: 2 * T + 10_000 });
  await driver.executeScript(PROBE);
  for (const label of pages) {
    const away = awayFrom(label);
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
