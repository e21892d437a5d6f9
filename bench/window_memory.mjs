#!/usr/bin/env node
// Memory of all of the program's processes — the shell and the web view's own
// (web content, network) — after signing in and opening G Ads with 96 cards a
// page, pictures loaded, once the figure has settled. The headline is the sum
// of each process's proportional share (PSS), which counts a shared library
// once over the tree, not once per process; each one's peak RSS is printed
// beside it, and the tree's resident pages each counted once (PSS moves with
// other programs mapping the same libraries; that count does not). The floor,
// in the same run and on the same X server: a bare GTK window with a web view
// set up as the program sets up its own (compositing off where there is no GPU
// render node, the page from a secure custom scheme, the same memory-pressure
// settings for its web process) and an empty page
// (bench_shell_launch --hold), its processes summed the same way; beside it
// the same window with the engine's default settings (--hold-default), which
// is not what the program runs. The sign-in screen, settled before signing in, is
// printed against the same floor.
//   node bench/window_memory.mjs      (runs itself through scripts/e2e-window.sh)
// Web view settings taken from the environment (for example
// WEBKIT_DISABLE_COMPOSITING_MODE=1) reach both through WebKitWebDriver. The
// program runs its page's script in JavaScriptCore's interpreter only
// (JSC_useJIT=0, set by the shell) and with glibc's mmap threshold fixed at
// 64 KiB (MALLOC_MMAP_THRESHOLD_); the floor sets the same, and the line
// "environment" shows what each web process got.
// Then the page is scrolled from the top, 100 px a frame, and the time
// between frames is printed.
// With --stages, the figures are also settled and printed at each step on the
// way (sign-in screen, overview, 24 cards) against the same floor (the
// pauses let the idle collection run between steps, which the final figure
// then shows, a few MB lower); with
// --heap, JavaScriptCore logs its collections (JSC_logGC, both programs) and
// the live and allocated size of the page's script heap at each full
// collection of the program is printed.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { privateKb as privateDirtyKb, pssKb, pssSum, treeOf, treeOfBinary, uniqueKb } from './support/process_tree.mjs';
import { frameLine, runUnderWindowHarness, SCROLL_FRAMES, T, windowSession } from './support/window_session.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const stages = process.argv.includes('--stages');
if (process.argv.includes('--heap')) process.env.JSC_logGC ??= '1';
runUnderWindowHarness(import.meta.url);

const waitFor = (d, read, what) => d.wait(read, T, what);

// Private memory, clean and dirty: the figure printed beside PSS (the support
// module's privateKb is the dirty part only).
function privateKb(pid) {
  try {
    const t = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return ['Private_Clean', 'Private_Dirty'].reduce((a, k) => a + Number((t.match(new RegExp(`^${k}:\\s+(\\d+)`, 'm')) ?? [])[1] ?? 0), 0);
  } catch {
    return 0;
  }
}

const binary = realpathSync(process.env.VANTOR_E2E_BINARY);
const tree = () => treeOfBinary(binary);
// Polls the PSS sum until three readings in a row are within 1 % of each other (20 s at most).
async function settled(read) {
  let last = pssSum(read());
  for (let i = 0, calm = 0; i < 40 && calm < 3; i++) {
    await new Promise((r) => setTimeout(r, 500));
    const now = pssSum(read());
    calm = Math.abs(now - last) <= last * 0.01 ? calm + 1 : 0;
    last = now;
  }
  return read();
}
const mb = (kb) => (kb / 1024).toFixed(1);
// Where a process's PSS lies, by kind of mapping.
function breakdown(pid) {
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return '';
  }
  const kinds = new Map();
  let kind = '';
  for (const line of text.split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      const name = head[1];
      kind = !name ? 'anonymous' : name === '[heap]' ? 'malloc heap' : name.startsWith('/memfd:') || name.startsWith('/dev/shm') ? 'shared memory' : name.startsWith('/dev/dri') ? 'GPU' : name.startsWith('[') ? name : /\.so|\/lib/.test(name) ? 'libraries' : 'other files';
      continue;
    }
    const m = line.match(/^Pss:\s+(\d+)/);
    if (m) kinds.set(kind, (kinds.get(kind) ?? 0) + Number(m[1]));
  }
  return [...kinds].filter(([, kb]) => kb >= 1024).sort((a, b) => b[1] - a[1]).map(([k, kb]) => `${k} ${mb(kb)}`).join(', ');
}
// A process's largest mappings by PSS, files by name and anonymous ones summed.
function largest(pid, n = 12) {
  const byName = new Map();
  let name = '';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      name = head[1] ? path.basename(head[1]) : 'anonymous';
      continue;
    }
    const m = line.match(/^Pss:\s+(\d+)/);
    if (m) byName.set(name, (byName.get(name) ?? 0) + Number(m[1]));
  }
  return [...byName].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, kb]) => `${k} ${mb(kb)}`).join(', ');
}
// The JavaScriptCore and allocator settings a process runs with, from its environment.
function jscSettings(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter((e) => /^(JSC_|MALLOC_)/.test(e)).join(' ') || 'defaults';
  } catch {
    return '?';
  }
}
function report(t) {
  let hwm = 0;
  let pss = 0;
  let priv = 0;
  const unique = uniqueKb(t.map((p) => p.pid));
  for (const p of t) {
    const s = pssKb(p.pid);
    hwm += p.hwmKb;
    pss += s;
    priv += privateKb(p.pid);
    console.log(`  ${p.name.padEnd(16)} pid ${String(p.pid).padEnd(8)} PSS ${mb(s).padStart(7)} MB   private ${mb(privateKb(p.pid)).padStart(7)} MB   RSS ${mb(p.rssKb).padStart(7)} MB   peak RSS ${mb(p.hwmKb).padStart(7)} MB`);
    console.log(`      PSS by mapping, MB: ${breakdown(p.pid)}`);
  }
  const web = t.find((p) => p.name.startsWith('WebKitWebProces'));
  return { pss, hwm, unique, priv, jsc: web ? jscSettings(web.pid) : '?' };
}

// The floor: the bare engine with an empty page, settled; `flag` picks its settings.
async function floor(flag) {
  const bin = path.join(root, process.env.BUILD ?? 'build', 'bench', 'bench_shell_launch');
  if (!existsSync(bin)) return null;
  const child = spawn(bin, [flag, '3'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  try {
    await new Promise((resolve, reject) => {
      child.stdio[3].once('data', resolve);
      child.once('exit', () => reject(new Error('the bare engine ended early')));
    });
    return report(await settled(() => treeOf(child.pid)));
  } finally {
    child.kill('SIGTERM');
  }
}
async function checkpoint(what) {
  const t = tree();
  const sum = (k) => (t.reduce((a, p) => a + p[k], 0) / 1024).toFixed(1);
  const each = t.map((p) => `${p.name} ${(p.rssKb / 1024).toFixed(0)}`).join(', ');
  // Software GL (Mesa's llvmpipe) mapped in the web process; the bare engine maps it too, so the floor holds it as well.
  const web = t.find((p) => p.name.startsWith('WebKitWebProces'));
  let gl = false;
  try {
    gl = web !== undefined && /libLLVM|swrast_dri|llvmpipe/.test(readFileSync(`/proc/${web.pid}/maps`, 'utf8'));
  } catch {}
  console.log(`  ${what}: RSS ${sum('rssKb')} MB (${each}), peak RSS so far ${sum('hwmKb')} MB${gl ? ', software GL mapped in the web process' : ''}`);
  if (stages) {
    const s = await settled(tree);
    stageFigures.push({ what, unique: uniqueKb(s.map((p) => p.pid)), priv: s.reduce((a, p) => a + privateKb(p.pid), 0), pss: pssSum(s) });
  }
}
const stageFigures = [];
// The page's script heap at each full collection, from JavaScriptCore's log
// (JSC_logGC) in the program's output: live after marking, and what its
// blocks hold after sweeping (live objects and the free cells between them).
function heapAtCollections() {
  let text = '';
  try {
    text = readFileSync(process.env.VANTOR_E2E_DRIVER_LOG, 'utf8');
  } catch {
    return [];
  }
  const out = [];
  for (const m of text.matchAll(/START M \d+kb => FullCollection[\s\S]*?=> (\d+)kb, p=[^\n]*END\]|finalize Full sweep: \d+kb => (\d+)kb/g)) {
    if (m[1]) out.push({ live: Number(m[1]) });
    else if (out.length && out[out.length - 1].blocks === undefined) out[out.length - 1].blocks = Number(m[2]);
  }
  return out;
}
// With --where: takes the page apart step by step and prints what each step
// gave back (the web process, settled), to tell where the memory goes.
async function where() {
  const web = () => tree().find((p) => p.name.startsWith('WebKitWebProces'));
  const read = async () => {
    const p = web();
    await settled(() => [web()]);
    return { pss: pssKb(p.pid), priv: privateKb(p.pid) };
  };
  // The document as it stands (markup and style elements, no script), to load into the bare engine.
  if (process.env.VANTOR_BENCH_SNAPSHOT) writeFileSync(process.env.VANTOR_BENCH_SNAPSHOT, await driver.executeScript('return "<!doctype html>" + document.documentElement.outerHTML;'));
  let last = await read();
  const step = async (what, script, waitMs = 0) => {
    if (script) await driver.executeScript(script);
    if (waitMs) await new Promise((r) => setTimeout(r, waitMs));
    const now = await read();
    console.log(`  ${what}: gave back PSS ${mb(last.pss - now.pss)} MB, private ${mb(last.priv - now.priv)} MB (web process now ${mb(now.pss)} / ${mb(now.priv)} MB)`);
    last = now;
  };
  console.log(`  the web process's largest mappings (PSS, MB): ${largest(web().pid)}`);
  console.log('where the web process\'s memory goes (each step undoes part of the page):');
  // The web process's dirty private pages (written by it alone: heaps, pictures, not library pages) over time.
  const dirty = () => privateDirtyKb(web().pid);
  const series = [];
  for (let i = 0; i <= 13; i++) {
    series.push(mb(dirty()));
    if (i < 13) await new Promise((r) => setTimeout(r, 5_000));
  }
  console.log(`  dirty private memory of the web process every 5 s while idle, MB: ${series.join(' ')}`);
  await step('65 s idle (pictures the page no longer shows)', null, 0);
  await step('card canvases emptied', 'document.querySelectorAll("canvas").forEach(function (c) { c.width = 0; c.height = 0; });');
  await step('card grid removed from the document', 'var g = document.querySelector("[data-grid=gads]"); g.parentNode.removeChild(g);');
  await step('style elements removed', 'document.querySelectorAll("style").forEach(function (s) { s.remove(); });');
  await step('whole document emptied', 'document.documentElement.replaceChildren();', 5_000);
}

let ours;
let signIn;
const { driver, By, visible, click, type, button, menuItem, field, signInScreen } = await windowSession();
try {
  await signInScreen();
  await checkpoint('sign-in screen');
  signIn = await settled(tree).then((t) => ({ pss: pssSum(t), priv: t.reduce((a, p) => a + privateKb(p.pid), 0), unique: uniqueKb(t.map((p) => p.pid)) }));
  await type(field('服务器地址'), process.env.VANTOR_E2E_API_BASE);
  await type(field('员工编号'), 'OP-001');
  await click(button('1. 注册本机设备'));
  await waitFor(driver, () => driver.executeScript('return document.body.innerText.indexOf("已注册") >= 0'), 'registration').catch(async (e) => {
    throw new Error(e.message + '\n' + (await driver.executeScript('return document.body.innerText')));
  });
  await waitFor(driver, async () => (await driver.findElements(By.css('.ant-btn-loading'))).length === 0, 'busy flag');
  await click(button('2. Hello 登录'));
  await visible(button('退出'));
  await checkpoint('signed in, overview');
  await click(menuItem('G Ads 素材'));
  await visible(By.css('[data-grid="gads"] [data-card]'));
  await checkpoint('signed in, G Ads with 24 cards');
  // The page-size changer of the pagination; its list opens on a click.
  const option = By.xpath("//*[contains(@class,'ant-select-item-option')][contains(normalize-space(.),'96')]");
  await waitFor(driver, async () => {
    if ((await driver.findElements(option)).length === 0) await click(By.css('.ant-pagination-options .ant-select'));
    return (await driver.findElements(option)).length > 0;
  }, 'the page-size list');
  // How long the page takes from the click to the painted frame with 96 cards (the engine's speed on our code).
  await driver.executeScript(`window.__shown96 = 0;
    document.addEventListener('click', function () {
      var start = performance.now();
      var seen = new MutationObserver(function () {
        if (document.querySelectorAll('[data-grid=gads] [data-card]').length !== 96) return;
        seen.disconnect();
        requestAnimationFrame(function () { setTimeout(function () { window.__shown96 = performance.now() - start; }, 0); });
      });
      seen.observe(document.body, { childList: true, subtree: true });
    }, { capture: true, once: true });`);
  await click(option);
  await waitFor(driver, async () => (await driver.executeScript('return document.querySelectorAll("[data-grid=gads] [data-card]").length')) === 96, '96 cards');
  await waitFor(driver, () => driver.executeScript('return window.__shown96 > 0'), 'the frame with 96 cards');
  const shown96 = await driver.executeScript('return window.__shown96');
  // Every card's picture loaded (scrolled through, so lazy ones load too), then settle.
  for (let y = 0; ; y += 800) {
    const end = await driver.executeScript('window.scrollTo(0, arguments[0]); return arguments[0] >= document.body.scrollHeight - innerHeight;', y);
    await new Promise((r) => setTimeout(r, 150));
    if (end) break;
  }
  await driver.executeAsyncScript(`var done = arguments[arguments.length - 1];
    var wait = function (i) { return Promise.race([i.decode().catch(function () {}), new Promise(function (r) { setTimeout(r, 3000); })]); };
    Promise.all(Array.from(document.images).map(wait)).then(function () { setTimeout(done, 1500); });`);
  // Card pictures drawn into canvases at the size shown: each one near the
  // screen drawn (a failed one is removed; those far off screen hold no pixels).
  await waitFor(driver, () => driver.executeScript(`return Array.from(document.querySelectorAll('[data-grid=gads] canvas[data-picture]')).every(function (c) {
    var r = c.getBoundingClientRect(); return r.bottom < -800 || r.top > innerHeight + 800 || c.getAttribute('data-picture') === 'shown'; })`), 'card pictures near the screen drawn');
  await visible(button('退出'));
  // What the page holds, to tell where the memory goes: elements, style
  // elements and their text, pictures at their own size and as shown (a
  // card picture far off screen holds none).
  const page = await driver.executeScript(`
    var imgs = Array.from(document.images);
    var px = function (f) { return imgs.reduce(function (a, i) { return a + f(i); }, 0); };
    var kinds = {};
    imgs.forEach(function (i) { var k = i.naturalWidth + 'x' + i.naturalHeight; kinds[k] = (kinds[k] || 0) + 1; });
    var drawn = Array.from(document.querySelectorAll('canvas[data-picture=shown]'));
    drawn.forEach(function (c) { var k = 'canvas ' + c.width + 'x' + c.height; kinds[k] = (kinds[k] || 0) + 1; });
    var styles = Array.from(document.querySelectorAll('style'));
    return { elements: document.getElementsByTagName('*').length, styles: styles.length,
      cssChars: styles.reduce(function (a, s) { return a + s.textContent.length; }, 0),
      pictures: imgs.length + document.querySelectorAll('canvas[data-picture]').length, loaded: imgs.filter(function (i) { return i.complete && i.naturalWidth > 0; }).length + drawn.length,
      natural: px(function (i) { return i.naturalWidth * i.naturalHeight; }) + drawn.reduce(function (a, c) { return a + c.width * c.height; }, 0),
      shown: px(function (i) { return i.clientWidth * i.clientHeight; }) + drawn.reduce(function (a, c) { return a + c.clientWidth * c.clientHeight; }, 0), kinds: kinds };`);
  const sizes = Object.entries(page.kinds).sort((a, b) => b[1] - a[1]).map(([k, n]) => `${n}× ${k}`).join(', ');
  console.log(`page: ${page.elements} elements, ${page.styles} style elements (${(page.cssChars / 1024).toFixed(0)} K characters), ` +
    `${page.loaded} of ${page.pictures} pictures loaded (${sizes}): ${mb(page.natural * 4 / 1024)} MB held in RGBA (pictures at their own size, canvases as drawn), ${mb(page.shown * 4 / 1024)} MB as shown`);

  console.log(`24 → 96 cards: the frame showing them painted ${shown96.toFixed(0)} ms after the click`);
  console.log('vantor, signed in, G Ads with 96 cards, pictures loaded, settled:');
  ours = report(await settled(tree));
  if (process.env.JSC_logGC) {
    const heap = heapAtCollections();
    console.log(`  the page's script heap at each full collection, live / in its blocks, MB: ${heap.map((h) => `${mb(h.live)} / ${h.blocks === undefined ? '?' : mb(h.blocks)}`).join(', ') || 'none logged'}`);
  }
  // Scrolling the 96 cards from the top, 100 px a frame: how often a frame is
  // drawn, which is what painting our page costs the engine (after the
  // memory figures, so as not to move them).
  const scroll = await driver.executeAsyncScript(SCROLL_FRAMES, 40);
  console.log(`scrolling the 96 cards, 100 px a frame: ${frameLine(scroll.gaps)}`);
  if (process.argv.includes('--where')) await where();
} finally {
  await driver.quit().catch(() => {});
}
// After the program has ended, so that the two do not share pages.
console.log('floor, bare engine set up as vantor (same settings, custom scheme), empty page, settled:');
const base = await floor('--hold');
console.log('for comparison, bare engine with its default settings (not what vantor runs), empty page, settled:');
const unmatched = await floor('--hold-default');
const env = ['WEBKIT_DISABLE_COMPOSITING_MODE', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LIBGL_ALWAYS_SOFTWARE']
    .filter((k) => process.env[k] !== undefined)
    .map((k) => `${k}=${process.env[k]}`);
console.log(`environment: ${env.join(' ') || 'defaults'}; JavaScriptCore and allocator in the web process: vantor ${ours.jsc}, floor ${base ? base.jsc : '-'}`);
console.log(`memory, sum of PSS of all processes: vantor ${mb(ours.pss)} MB; floor ${base ? `${mb(base.pss)} MB (${(ours.pss / base.pss).toFixed(2)}x)` : 'not measured (make native)'}`);
console.log(`  resident pages of all processes, each page once (independent of other programs on the machine): vantor ${mb(ours.unique)} MB; floor ${base ? `${mb(base.unique)} MB (${(ours.unique / base.unique).toFixed(2)}x)` : '-'}`);
console.log(`  private memory (not shared with any other process), sum: vantor ${mb(ours.priv)} MB; floor ${base ? `${mb(base.priv)} MB (${(ours.priv / base.priv).toFixed(2)}x)` : '-'}`);
if (base && signIn) console.log(`  the sign-in screen before signing in, settled: vantor ${mb(signIn.pss)} MB PSS (${(signIn.pss / base.pss).toFixed(2)}x the floor), each page once ${mb(signIn.unique)} MB (${(signIn.unique / base.unique).toFixed(2)}x), private ${mb(signIn.priv)} MB (${(signIn.priv / base.priv).toFixed(2)}x)`);
if (base) for (const st of stageFigures) console.log(`  ${st.what}, settled: each page once ${mb(st.unique)} MB (${(st.unique / base.unique).toFixed(2)}x), private ${mb(st.priv)} MB (${(st.priv / base.priv).toFixed(2)}x), PSS ${mb(st.pss)} MB (${(st.pss / base.pss).toFixed(2)}x)`);
if (unmatched) console.log(`  engine defaults instead (not like for like): floor ${mb(unmatched.pss)} MB PSS (${(ours.pss / unmatched.pss).toFixed(2)}x), private ${mb(unmatched.priv)} MB`);
console.log(`  sum of each process's peak RSS (shared pages counted once per process): vantor ${mb(ours.hwm)} MB; floor ${base ? `${mb(base.hwm)} MB` : '-'}`);

