#!/usr/bin/env node
// Peak resident memory of all of the program's processes — the shell and the
// web view's own (web content, network) — after signing in and opening G Ads
// with 96 cards a page, pictures loaded. Per process VmHWM (its peak RSS) and,
// for comparison, the current proportional share (Pss), summed over the tree.
//   node bench/window_memory.mjs      (runs itself through scripts/e2e-window.sh)
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
if (!process.env.VANTOR_E2E_WEBDRIVER) {
  const r = spawnSync('bash', [path.join(root, 'scripts/e2e-window.sh'), 'exec', process.execPath, fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const { By, Key, until, WebDriver } = (await import('selenium-webdriver')).default;
const { Executor, HttpClient } = (await import('selenium-webdriver/http/index.js')).default;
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
const menuItem = (name) => By.xpath(`//*[@role='menuitem'][normalize-space(.)='${name}']`);
const field = (label) => By.xpath(`//input[@aria-label='${label}']`);
const waitFor = (d, read, what) => d.wait(read, T, what);

function procs() {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = readFileSync(`/proc/${name}/status`, 'utf8');
      const field = (k) => (status.match(new RegExp(`^${k}:\\s+(\\S+)`, 'm')) ?? [])[1];
      let exe = '';
      try {
        exe = realpathSync(`/proc/${name}/exe`);
      } catch {}
      all.set(Number(name), { pid: Number(name), ppid: Number(field('PPid')), name: field('Name'), exe, hwmKb: Number(field('VmHWM') ?? 0), rssKb: Number(field('VmRSS') ?? 0) });
    } catch {}
  }
  return all;
}
function pssKb(pid) {
  try {
    return Number((readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m) ?? [])[1] ?? 0);
  } catch {
    return 0;
  }
}

const binary = realpathSync(process.env.VANTOR_E2E_BINARY);
function tree() {
  const all = procs();
  const top = [...all.values()].filter((p) => p.exe === binary);
  if (top.length !== 1) throw new Error(`expected one ${binary} process, found ${top.length}`);
  const out = [];
  const walk = (pid) => {
    out.push(all.get(pid));
    for (const c of all.values()) if (c.ppid === pid) walk(c.pid);
  };
  walk(top[0].pid);
  return out;
}
async function checkpoint(what) {
  const t = tree();
  const sum = (k) => (t.reduce((a, p) => a + p[k], 0) / 1024).toFixed(1);
  const each = t.map((p) => `${p.name} ${(p.rssKb / 1024).toFixed(0)}`).join(', ');
  console.log(`  ${what}: RSS ${sum('rssKb')} MB (${each}), peak RSS so far ${sum('hwmKb')} MB`);
}
const driver = WebDriver.createSession(new Executor(new HttpClient(process.env.VANTOR_E2E_WEBDRIVER)), {
  'webkitgtk:browserOptions': { binary, args: [] },
});
try {
  await visible(driver, button('1. 注册本机设备'));
  await checkpoint('sign-in screen');
  await type(driver, field('服务器地址'), process.env.VANTOR_E2E_API_BASE);
  await type(driver, field('员工编号'), 'OP-001');
  await click(driver, button('1. 注册本机设备'));
  await waitFor(driver, () => driver.executeScript('return document.body.innerText.indexOf("已注册") >= 0'), 'registration').catch(async (e) => {
    throw new Error(e.message + '\n' + (await driver.executeScript('return document.body.innerText')));
  });
  await waitFor(driver, async () => (await driver.findElements(By.css('.ant-btn-loading'))).length === 0, 'busy flag');
  await click(driver, button('2. Hello 登录'));
  await visible(driver, button('退出'));
  await click(driver, menuItem('G Ads 素材'));
  await visible(driver, By.css('[data-grid="gads"] [data-card]'));
  await checkpoint('signed in, G Ads with 24 cards');
  // The page-size changer of the pagination; its list opens on a click.
  const option = By.xpath("//*[contains(@class,'ant-select-item-option')][contains(normalize-space(.),'96')]");
  await waitFor(driver, async () => {
    if ((await driver.findElements(option)).length === 0) await click(driver, By.css('.ant-pagination-options .ant-select'));
    return (await driver.findElements(option)).length > 0;
  }, 'the page-size list');
  await click(driver, option);
  await waitFor(driver, async () => (await driver.executeScript('return document.querySelectorAll("[data-grid=gads] [data-card]").length')) === 96, '96 cards');
  // Every card's picture loaded (scrolled through, so lazy ones load too), then settle.
  for (let y = 0; ; y += 800) {
    const end = await driver.executeScript('window.scrollTo(0, arguments[0]); return arguments[0] >= document.body.scrollHeight - innerHeight;', y);
    await new Promise((r) => setTimeout(r, 150));
    if (end) break;
  }
  await driver.executeAsyncScript(`var done = arguments[arguments.length - 1];
    var wait = function (i) { return Promise.race([i.decode().catch(function () {}), new Promise(function (r) { setTimeout(r, 3000); })]); };
    Promise.all(Array.from(document.images).map(wait)).then(function () { setTimeout(done, 1500); });`);
  await visible(driver, button('退出'));

  const procsNow = tree();
  const mb = (kb) => (kb / 1024).toFixed(1);
  let hwm = 0;
  let pss = 0;
  for (const p of procsNow) {
    const s = pssKb(p.pid);
    hwm += p.hwmKb;
    pss += s;
    console.log(`  ${p.name.padEnd(16)} pid ${String(p.pid).padEnd(8)} peak RSS ${mb(p.hwmKb).padStart(7)} MB   RSS ${mb(p.rssKb).padStart(7)} MB   PSS ${mb(s).padStart(7)} MB`);
  }
  console.log(`peak resident memory, all ${procsNow.length} processes (sum of each one's peak RSS): ${mb(hwm)} MB; current PSS sum: ${mb(pss)} MB`);
} finally {
  await driver.quit().catch(() => {});
}
