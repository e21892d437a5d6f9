// What the window benchmarks share: each runs itself again under
// scripts/e2e-window.sh (the automation build under Xvfb, with a WebDriver for
// it), drives the real window through that driver, and signs in as a user would.
import { spawnSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** Outside the harness: runs the script at `scriptUrl` inside it, with the same arguments, and exits as it does. */
export function runUnderWindowHarness(scriptUrl) {
  if (process.env.VANTOR_E2E_WEBDRIVER) return;
  const r = spawnSync('bash', [path.join(root, 'scripts/e2e-window.sh'), 'exec', process.execPath, fileURLToPath(scriptUrl), ...process.argv.slice(2)], {
    stdio: 'inherit',
  });
  process.exit(r.status ?? 1);
}

export const T = 30_000;

/** A WebDriver session on the program the harness built, with the steps every benchmark takes. */
export async function windowSession() {
  const { By, Key, until, WebDriver } = (await import('selenium-webdriver')).default;
  const { Executor, HttpClient } = (await import('selenium-webdriver/http/index.js')).default;
  const { SIGN_IN_READY } = await import('./demo.mjs');
  const binary = realpathSync(process.env.VANTOR_E2E_BINARY);
  const driver = WebDriver.createSession(new Executor(new HttpClient(process.env.VANTOR_E2E_WEBDRIVER)), {
    'webkitgtk:browserOptions': { binary, args: [] },
  });
  const visible = async (by) => {
    const el = await driver.wait(until.elementLocated(by), T, `nothing matches ${by}`);
    await driver.wait(until.elementIsVisible(el), T);
    return el;
  };
  const click = async (by) => {
    const el = await visible(by);
    await driver.wait(until.elementIsEnabled(el), T);
    await el.click();
  };
  const type = async (by, text) => {
    const el = await visible(by);
    await el.click();
    await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await el.sendKeys(text);
    await driver.wait(async () => (await el.getAttribute('value')) === text, T, `field did not take ${text}`);
  };
  const button = (name) => By.xpath(`//button[normalize-space(.)='${name}']`);
  const menuItem = (name) => By.xpath(`//*[@role='menuitem'][normalize-space(.)='${name}']`);
  const field = (label) => By.xpath(`//input[@aria-label='${label}']`);
  // Painted from the build-time copy first: typing and clicking wait until the page has taken it over.
  const signInScreen = async () => {
    await visible(button('1. 注册本机设备'));
    await driver.wait(() => driver.executeScript(`return ${SIGN_IN_READY};`), T, 'the sign-in screen interactive');
  };
  // Registers this device for `employee` and signs in, until the signed-in frame shows.
  const signIn = async (employee) => {
    await type(field('服务器地址'), process.env.VANTOR_E2E_API_BASE);
    await type(field('员工编号'), employee);
    await click(button('1. 注册本机设备'));
    await driver.wait(() => driver.executeScript('return document.body.innerText.indexOf("已注册") >= 0'), T, 'registration');
    await driver.wait(async () => (await driver.findElements(By.css('.ant-btn-loading'))).length === 0, T, 'busy flag');
    await click(button('2. Hello 登录'));
    await visible(button('退出'));
  };
  return { driver, binary, By, Key, until, visible, click, type, button, menuItem, field, signInScreen, signIn };
}

export const MENU = ['今日新增', '概览', 'G Ads 素材', 'AdHeart 选品', '域名板', '采集任务', '系统设置', '管理'];
// Each page is left for one that keeps nothing of its own visits (one that
// did would charge every page with its growth), and the same one every time.
export const awayFrom = (p) => (p === '概览' ? '今日新增' : '概览');

// In the page: a fingerprint of what the content area shows once `label` is
// the current entry and nothing is loading (no spinner, no picture on its
// way); null while not so.
export const FINGERPRINT = `function (label) {
  var sel = document.querySelector('.ant-menu-item-selected');
  if (!sel || sel.textContent.trim() !== label) return null;
  var main = document.querySelector('main');
  if (!main) return null;
  if (main.querySelector('.ant-spin-spinning, .ant-skeleton-active, .ant-btn-loading, canvas[data-picture=loading]')) return null;
  return main.getElementsByTagName('*').length + ':' + main.textContent.length;
}`;

// Until `label` is shown: its fingerprint the same for three readings in a row.
export async function pageShown(d, label) {
  let last = null;
  let same = 0;
  await d.wait(async () => {
    const now = await d.executeScript(`return (${FINGERPRINT})(arguments[0]);`, label);
    same = now !== null && now === last ? same + 1 : 0;
    last = now;
    if (same < 2) await new Promise((r) => setTimeout(r, 100));
    return same >= 2;
  }, T, `${label} did not finish loading`);
}

// A label "page/tab" names a tab inside a menu page (管理/安全策略): a visit
// opens the page, then that tab.
export const menuEntryOf = (label) => label.split('/')[0];
export const tabOf = (label) => label.split('/')[1] ?? null;

// One cycle driven inside the page: a click on the menu entry (and the tab,
// if the label names one), wait until the page is shown (as above), the same
// for `away`. One script per cycle: a WebDriver command for every step (a
// dozen or more per visit) does work and keeps memory of its own in the web
// process, which would mix with what the page leaves.
export const CYCLE = `var done = arguments[arguments.length - 1], label = arguments[0], away = arguments[1];
  var fingerprint = ${FINGERPRINT};
  var settle = function (entry, ready, then) {
    var last = null, same = 0, deadline = Date.now() + ${T};
    var poll = function () {
      var now = ready() ? fingerprint(entry) : null;
      same = now !== null && now === last ? same + 1 : 0;
      last = now;
      if (same >= 2) return then();
      if (Date.now() > deadline) return done(label + ' did not finish loading');
      setTimeout(poll, 100);
    };
    poll();
  };
  var always = function () { return true; };
  var open = function (entry, then) {
    var item = Array.from(document.querySelectorAll('[role=menuitem]')).find(function (m) { return m.textContent.trim() === entry; });
    if (!item) return done('no menu entry ' + entry);
    item.click();
    settle(entry, always, then);
  };
  var tabIn = function (name) {
    return Array.from(document.querySelectorAll('main [role=tab]')).find(function (t) { return t.textContent.trim() === name; });
  };
  var openTab = function (entry, name, then) {
    var tab = tabIn(name);
    if (!tab) return done('no tab ' + name + ' in ' + entry);
    tab.click();
    settle(entry, function () { var t = tabIn(name); return !!t && t.getAttribute('aria-selected') === 'true'; }, then);
  };
  var parts = label.split('/');
  open(parts[0], function () {
    var leave = function () { open(away, function () { done(null); }); };
    if (parts.length > 1) openTab(parts[0], parts[1], leave);
    else leave();
  });`;

// In the page: scrolls the document from the top, 100 px a frame, for up to
// arguments[0] frames or to its end, and answers the time between frames
// (ms, the first one, before any scrolling, left out) and how far it got.
export const SCROLL_FRAMES = `var done = arguments[arguments.length - 1], most = arguments[0];
  window.scrollTo(0, 0);
  requestAnimationFrame(function () {
    var gaps = [], last = performance.now(), y = 0;
    requestAnimationFrame(function next() {
      var now = performance.now();
      gaps.push(now - last);
      last = now;
      y += 100;
      window.scrollTo(0, y);
      if (gaps.length <= most && window.scrollY >= y - 100 && y < document.documentElement.scrollHeight - innerHeight) requestAnimationFrame(next);
      else done({ gaps: gaps.slice(1), scrolled: window.scrollY });
    });
  });`;

/** "a frame every N ms (median of M, slowest K)" for SCROLL_FRAMES' answer. */
export function frameLine(gaps) {
  if (gaps.length === 0) return 'no frame scrolled';
  const sorted = gaps.slice().sort((a, b) => a - b);
  return `a frame every ${sorted[sorted.length >> 1].toFixed(0)} ms (median of ${sorted.length}, slowest ${sorted[sorted.length - 1].toFixed(0)})`;
}
