// Driving the real vantor window through WebKitWebDriver. The surroundings
// (X server, driver, demo server, stand-ins) come from scripts/e2e-window.sh
// through VANTOR_E2E_* variables.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, until, WebDriver, type WebElement } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { SIGN_IN_READY } from '../test/signInReady.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, '..', '..');
export const ARTIFACTS_DIR = path.join(REPO_ROOT, 'artifacts', 'window');

function required(name: string): string {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run the suite through scripts/e2e-window.sh`);
  return v;
}

export const env = {
  get webdriver() { return required('VANTOR_E2E_WEBDRIVER'); },
  get binary() { return required('VANTOR_E2E_BINARY'); },
  get releaseBinary() { return required('VANTOR_E2E_RELEASE_BINARY'); },
  get apiBase() { return required('VANTOR_E2E_API_BASE'); },
  get serverLog() { return required('VANTOR_E2E_SERVER_LOG'); },
  get driverLog() { return required('VANTOR_E2E_DRIVER_LOG'); },
  get polkitLog() { return required('VANTOR_E2E_POLKIT_LOG'); },
  get xdgLog() { return required('VANTOR_E2E_XDG_LOG'); },
  get localAppData() { return required('VANTOR_E2E_LOCALAPPDATA'); },
  get tmp() { return required('VANTOR_E2E_TMP'); },
  get dropSource() { return required('VANTOR_E2E_DROP_SOURCE'); },
  get saveAs() { return required('VANTOR_E2E_SAVE_AS'); },
};

export const readText = (file: string): string => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};

/** Starts `binary` through the driver and attaches to its main window. */
export async function openWindow(binary = env.binary): Promise<WebDriver> {
  const executor = new Executor(new HttpClient(env.webdriver));
  const driver = WebDriver.createSession(executor, { 'webkitgtk:browserOptions': { binary, args: [] } } as any);
  await driver.getSession();
  await driver.manage().setTimeouts({ script: 30_000 });
  return driver;
}

/** Ends the session; the driver then stops the program. */
export async function closeWindow(driver: WebDriver | undefined): Promise<void> {
  if (!driver) return;
  try {
    await driver.quit();
  } catch {
    // the window may already be gone; the driver stops the program either way
  }
}

const literal = (s: string): string => (s.includes("'") ? `concat('${s.split("'").join(`', "'", '`)}')` : `'${s}'`);

/** The innermost element whose whole text is `text`. */
export const byText = (text: string, tag = '*'): By =>
  By.xpath(`//${tag}[normalize-space(.)=${literal(text)} and not(.//*[normalize-space(.)=${literal(text)}])]`);
export const button = (name: string): By => By.xpath(`//button[normalize-space(.)=${literal(name)}]`);
export const menuItem = (name: string): By => By.xpath(`//*[@role='menuitem'][normalize-space(.)=${literal(name)}]`);
export const input = (label: string): By => By.xpath(`//input[@aria-label=${literal(label)}]`);

export async function visible(driver: WebDriver, by: By, timeout = 20_000): Promise<WebElement> {
  const el = await driver.wait(until.elementLocated(by), timeout, `nothing matches ${by}`);
  await driver.wait(until.elementIsVisible(el), timeout, `${by} stays hidden`);
  return el;
}

export async function gone(driver: WebDriver, by: By, timeout = 20_000): Promise<void> {
  await driver.wait(async () => (await driver.findElements(by)).length === 0, timeout, `${by} stays`);
}

export async function click(driver: WebDriver, by: By, timeout = 20_000): Promise<void> {
  const el = await visible(driver, by, timeout);
  await driver.wait(until.elementIsEnabled(el), timeout, `${by} stays disabled`);
  await el.click();
}

/** Replaces the text of a field the way a user does: select all, type. */
export async function type(driver: WebDriver, by: By, text: string): Promise<void> {
  const el = await visible(driver, by);
  await el.click();
  await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await el.sendKeys(text);
  await driver.wait(async () => (await el.getAttribute('value')) === text, 10_000, `field ${by} did not take "${text}"`);
}

export const bodyText = (driver: WebDriver): Promise<string> => driver.executeScript('return document.body.innerText');

/** Waits until the page's text matches; returns the match. */
export async function waitText(driver: WebDriver, pattern: RegExp | string, timeout = 20_000): Promise<string> {
  let found = '';
  await driver.wait(
    async () => {
      const t = await bodyText(driver);
      if (typeof pattern === 'string') return t.includes(pattern) && (found = pattern) !== '';
      const m = t.match(pattern);
      return m !== null && (found = m[0]) !== '';
    },
    timeout,
    `the page never showed ${pattern}`,
  );
  return found;
}

/** Polls `read` until `ok` holds for its value; returns that value. */
export async function until_<T>(driver: WebDriver, read: () => Promise<T>, ok: (v: T) => boolean, what: string, timeout = 20_000): Promise<T> {
  let last: T | undefined;
  await driver.wait(async () => ok((last = await read())), timeout, () => `${what}; last seen: ${JSON.stringify(last)}`);
  return last as T;
}

export type ApiRecord = { method: string; path: string; status: number; signed: boolean; body: any };

// Watches what the page asks of the API server and writes to its console,
// without changing either: the page keeps calling the real fetch and console.
const RECORDER = `
if (!window.__e2e) {
  var rec = { api: [], console: [] };
  var realFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    var p = realFetch(input, init);
    p.then(function (res) {
      var url = new URL(typeof input === 'string' ? input : input.url, location.href);
      if (url.pathname.indexOf('/api/') !== 0) return;
      var h = (init && init.headers) || {};
      var entry = { method: (init && init.method) || 'GET', path: url.pathname + url.search, status: res.status, signed: !!h['x-vsig'], body: null };
      res.clone().text().then(function (t) {
        try { entry.body = JSON.parse(t); } catch (e) { entry.body = t; }
        rec.api.push(entry);
      });
    }, function () {});
    return p;
  };
  ['log', 'info', 'warn', 'error'].forEach(function (level) {
    var real = console[level].bind(console);
    console[level] = function () {
      rec.console.push(Array.prototype.map.call(arguments, String).join(' '));
      return real.apply(null, arguments);
    };
  });
  Object.defineProperty(window, '__e2e', { value: rec });
}
return true;`;

export async function installRecorder(driver: WebDriver): Promise<void> {
  await driver.executeScript(RECORDER);
}

/** How many answers the page has seen so far; pass it to answerTo to look only at later ones. */
export const recordCount = (driver: WebDriver): Promise<number> => driver.executeScript('return window.__e2e.api.length');

/** Every answer seen so far, without bodies but with `ok` and `code`. */
export const apiSummary = (driver: WebDriver): Promise<(Omit<ApiRecord, 'body'> & { ok?: boolean; code?: string })[]> =>
  driver.executeScript(`return window.__e2e.api.map(function (r) {
    var b = r.body && typeof r.body === 'object' ? r.body : {};
    return { method: r.method, path: r.path, status: r.status, signed: r.signed, ok: b.ok, code: b.code };
  })`);

export const consoleLines = (driver: WebDriver): Promise<string[]> => driver.executeScript('return window.__e2e.console');

/** The newest answer to `method` on a path starting with `prefix` among those after the first `after`, once there is one. */
export async function answerTo(driver: WebDriver, prefix: string, method = 'GET', after = 0): Promise<ApiRecord> {
  // Looked up in the page: only the one answer crosses over.
  const find = (): Promise<ApiRecord | null> =>
    driver.executeScript(
      `var prefix = arguments[0], method = arguments[1], after = arguments[2];
       var hits = window.__e2e.api.slice(after).filter(function (r) { return r.method === method && r.path.indexOf(prefix) === 0; });
       return hits.length ? hits[hits.length - 1] : null;`,
      prefix,
      method,
      after,
    );
  return (await until_(driver, find, (r) => r !== null, `no answer to ${method} ${prefix}`))!;
}

/** Calls a shell command through the page's bridge; rejections come back as { error }. */
export async function invoke(driver: WebDriver, name: string, args: object = {}): Promise<{ value?: any; error?: string }> {
  return driver.executeAsyncScript(
    `var done = arguments[arguments.length - 1];
     window.__VANTOR__.invoke(arguments[0], arguments[1]).then(function (v) { done({ value: v }); }, function (e) { done({ error: String(e) }); });`,
    name,
    args,
  );
}

/**
 * Saves the window's picture as artifacts/window/<name>.png; returns its path.
 * Painting without compositing (no GPU), the web view hands out a picture only
 * with its next paint, which an idle page never makes: a one-pixel mark, next
 * to invisible, keeps it painting until the picture has been taken.
 */
export async function screenshot(driver: WebDriver, name: string): Promise<string> {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  const file = path.join(ARTIFACTS_DIR, name.replace(/[^\w.-]+/g, '_') + '.png');
  await driver.executeScript(`var d = document.createElement('div'); d.setAttribute('aria-hidden', 'true');
    d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01;z-index:2147483647';
    document.body.appendChild(d); var n = 0; window.__vantorPaintMark = d;
    (function tick() { if (!d.isConnected) return; d.style.background = n++ % 2 ? '#000' : '#fff'; requestAnimationFrame(tick); })();`);
  try {
    writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  } finally {
    await driver.executeScript('if (window.__vantorPaintMark) window.__vantorPaintMark.remove();').catch(() => {});
  }
  return file;
}

/**
 * Waits until the sign-in screen answers clicks, not only shows: the window
 * opens painted from a build-time copy before the page's script has taken it over.
 */
export async function signInReady(driver: WebDriver, timeout = 20_000): Promise<void> {
  await driver.wait(async () => (await driver.executeScript(`return ${SIGN_IN_READY};`)) === true, timeout, 'the sign-in screen never became interactive');
}

/** Waits until no placeholder or spinner is left and the pictures in view are decoded and painted. */
export async function settled(d: WebDriver): Promise<void> {
  await until_(d, () => d.executeScript(`return document.querySelectorAll('.ant-skeleton-active, .ant-spin-spinning, .ant-btn-loading').length`), (n) => n === 0, 'the page keeps loading');
  await d.executeAsyncScript(`
    var done = arguments[arguments.length - 1];
    var inView = Array.from(document.images).filter(function (i) { var r = i.getBoundingClientRect(); return r.top < innerHeight && r.bottom > 0; });
    Promise.all(inView.map(function (i) { return i.decode().catch(function () {}); })).then(function () {
      requestAnimationFrame(function () { requestAnimationFrame(function () { done(true); }); });
    });`);
  // Card pictures drawn into canvases once loaded (a failed one is removed).
  await until_(d, () => d.executeScript(`return Array.from(document.querySelectorAll('canvas[data-picture]')).filter(function (c) {
      var r = c.getBoundingClientRect(); return r.top < innerHeight && r.bottom > 0 && c.getAttribute('data-picture') !== 'shown'; }).length`), (n) => n === 0, 'card pictures in view drawn');
}

/** Registers this device for `code` on the sign-in screen and logs in. */
export async function signIn(driver: WebDriver, code: string, apiBase = env.apiBase): Promise<string> {
  await signInReady(driver);
  await type(driver, input('服务器地址'), apiBase);
  await type(driver, input('员工编号'), code);
  await click(driver, button('1. 注册本机设备'));
  const status = await waitText(driver, /已注册[^\n]*|注册失败[^\n]*|注册异常[^\n]*|连不上[^\n]*|Windows Hello[^\n]*/);
  if (!status.startsWith('已注册')) throw new Error(`registration of ${code} failed: ${status}`);
  // The three buttons share one busy flag; a click while it spins is ignored.
  await gone(driver, By.css('.ant-btn-loading'));
  await click(driver, button('2. Hello 登录'));
  await visible(driver, button('退出'));
  return status;
}

export { By, Key, until };
export type { WebDriver, WebElement };
