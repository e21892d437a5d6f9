#!/usr/bin/env node
// Memory left behind by visiting a page: in the real window, signed in, each
// menu page is opened and left (for another page) N times; before and after,
// once the figure has settled, every process of the program (the shell, the
// web content and network processes) is read, and the growth per cycle is
// printed per process and summed: PSS (a shared library counts once over the
// tree) and private dirty memory (pages written and shared with no other
// process, which other programs on the machine do not move), and the tree's
// resident pages each counted once (PSS also divides a library among other
// programs mapping it, web views of other runs on the machine among them, and
// moves by tens of MiB as they come and go; this count does not; needs root). A page that lets go of what it built grows by
// nothing but noise.
//   node bench/window_page_cycles.mjs [--driver-clicks] [cycles] [page label ...]
//     cycles: per page (default 50 for "G Ads 素材", 20 for the others)
//     labels: the menu entries to cycle (default all eight, in menu order);
//       "entry/tab" visits a tab inside the page (管理/安全策略: the admin
//       page, then its policy tab)
//     --driver-clicks: each click and wait a WebDriver command (see CYCLE)
//     --mappings: also which kinds of mapping of each process grew (see privateKbByMapping)
//     --warm-up N: cycles of the first page, unmeasured, after signing in (default 40)
// Runs itself through scripts/e2e-window.sh (automation build under Xvfb).
import { awayFrom, CYCLE, MENU, menuEntryOf, pageShown, runUnderWindowHarness, T, tabOf, windowSession } from './support/window_session.mjs';

runUnderWindowHarness(import.meta.url);

const { environOf, privateKb, privateKbByMapping, settledPss, treeOfBinary, uniqueKb } = await import('./support/process_tree.mjs');

const GADS = 'G Ads 素材';
const args = process.argv.slice(2);
// --driver-clicks: every step a WebDriver command (a pointer click through the driver), to compare with.
const driverClicks = args.includes('--driver-clicks');
if (driverClicks) args.splice(args.indexOf('--driver-clicks'), 1);
const byMapping = args.includes('--mappings');
if (byMapping) args.splice(args.indexOf('--mappings'), 1);
// For a minute or so after signing in the web process grows by itself (a
// page measured first was charged 0.1 to 0.4 MiB a visit more than when
// measured later in the same run): a few dozen visits go first.
const warmAt = args.indexOf('--warm-up');
const warmUp = warmAt >= 0 ? Number(args.splice(warmAt, 2)[1]) : 40;
if (!Number.isInteger(warmUp) || warmUp < 0) throw new Error('--warm-up takes a number of cycles');
const given = /^\d+$/.test(args[0] ?? '') ? Number(args.shift()) : null;
const pages = args.length > 0 ? args : MENU;
for (const p of pages) if (!MENU.includes(menuEntryOf(p))) throw new Error(`not a menu entry: ${p} (one of ${MENU.join(', ')}, or entry/tab)`);
const cyclesFor = (p) => given ?? (p === GADS ? 50 : 20);

const shown = pageShown;
async function cycle(d, label, away) {
  if (driverClicks) {
    await visit(d, menuEntryOf(label));
    if (tabOf(label)) {
      await click(By.xpath(`//main//*[@role='tab'][normalize-space(.)='${tabOf(label)}']`));
      await d.wait(async () => (await d.findElements(By.xpath(`//main//*[@role='tab'][@aria-selected='true'][normalize-space(.)='${tabOf(label)}']`))).length > 0, T, `tab ${label}`);
      await shown(d, menuEntryOf(label));
    }
    await visit(d, away);
    return;
  }
  const failed = await d.executeAsyncScript(CYCLE, label, away);
  if (failed) throw new Error(failed);
}

// A toast (the sign-in's "登录成功") may lie over the menu for a while.
const noToast = (d) => d.wait(async () => (await d.findElements(By.css('.ant-message-notice'))).length === 0, T, 'a toast over the menu');
async function visit(d, label) {
  await noToast(d);
  await click(menuItem(label));
  await shown(d, label);
}

// Ours among other runs of the same build: the program inherits this run's data directory.
const tree = () => treeOfBinary(binary, (pid) => environOf(pid, 'LOCALAPPDATA') === process.env.VANTOR_E2E_LOCALAPPDATA);
// Settled means the sum moved by under 0.5 % for four readings a second apart (40 s at most):
// longer than the 2 s of quiet after which the program has its page's garbage
// collected (webview/idle_collection.h), so both readings follow such a collection.
const settled = () => settledPss(tree, { stepMs: 1000, calmReadings: 4, within: 0.005, maxMs: 40_000 });
const mib = (kb) => kb / 1024;
const fmt = (x, w = 7) => x.toFixed(1).padStart(w);
const signed = (x, w = 7) => ((x >= 0 ? '+' : '') + x.toFixed(2)).padStart(w);

const { driver, binary, By, until, click, menuItem, signInScreen, signIn } = await windowSession();
const rows = [];
try {
  await signInScreen();
  await signIn('ADMIN-001');
  await shown(driver, '概览');
  await noToast(driver);
  await driver.manage().setTimeouts({ script: 2 * T + 10_000 });

  console.log(`page visits, each opened and left for another page (${driverClicks ? 'every step a WebDriver command' : 'clicks and waits inside the page, one script per cycle'}); the window ${(await driver.manage().window().getRect()).width} pixels wide`);
  if (warmUp > 0) {
    for (let i = 0; i < warmUp; i++) await cycle(driver, pages[0], awayFrom(menuEntryOf(pages[0])));
    console.log(`warm-up: ${warmUp} cycles of ${pages[0]} after signing in, not counted`);
  }
  for (const label of pages) {
    const away = awayFrom(menuEntryOf(label));
    const n = cyclesFor(label);
    // Two uncounted visits: what the first visit builds once (code, styles, caches) is not a leak.
    for (let i = 0; i < 2; i++) await cycle(driver, label, away);
    const before = await settled();
    const uniqueBefore = uniqueKb(before.map((p) => p.pid));
    const mappingsBefore = byMapping ? new Map(before.map((p) => [p.pid, privateKbByMapping(p.pid)])) : null;
    // After each cycle, unsettled: the engine collects when it chooses, so the
    // readings saw-tooth; what a leak raises is their low points.
    const each = [];
    for (let i = 0; i < n; i++) {
      await cycle(driver, label, away);
      each.push(tree().reduce((a, p) => a + privateKb(p.pid), 0));
    }
    const after = await settled();
    const uniqueAfter = uniqueKb(after.map((p) => p.pid));
    const mappingsAfter = byMapping ? new Map(after.map((p) => [p.pid, privateKbByMapping(p.pid)])) : null;
    const q = Math.max(1, Math.floor(n / 4));
    const lowFirst = Math.min(...each.slice(0, q));
    const lowLast = Math.min(...each.slice(n - q));
    const sum = (t, k) => t.reduce((a, p) => a + p[k], 0);
    const grown = mib(sum(after, 'pssKb') - sum(before, 'pssKb'));
    const grownPrivate = mib(sum(after, 'privateKb') - sum(before, 'privateKb'));
    const grownUnique = mib(uniqueAfter - uniqueBefore);
    console.log(`${label} (left for ${away}), ${n} cycles: PSS of all processes ${fmt(mib(sum(before, 'pssKb')), 0)} -> ${fmt(mib(sum(after, 'pssKb')), 0)} MiB, ` +
      `${signed(grown, 0)} MiB in all, ${signed(grown / n, 0)} MiB per cycle; private dirty ${signed(grownPrivate, 0)} MiB in all, ${signed(grownPrivate / n, 0)} MiB per cycle; ` +
      `resident pages, each once ${fmt(mib(uniqueBefore), 0)} -> ${fmt(mib(uniqueAfter), 0)} MiB, ${signed(grownUnique, 0)} in all`);
    for (const p of after) {
      const b = before.find((q) => q.pid === p.pid) ?? { pssKb: 0, privateKb: 0 };
      console.log(`  ${p.name.padEnd(16)} pid ${String(p.pid).padEnd(8)} PSS ${fmt(mib(b.pssKb))} -> ${fmt(mib(p.pssKb))} MiB ${signed(mib(p.pssKb - b.pssKb) / n)} per cycle` +
        `   private dirty ${fmt(mib(b.privateKb))} -> ${fmt(mib(p.privateKb))} MiB ${signed(mib(p.privateKb - b.privateKb) / n)} per cycle`);
    }
    for (const p of byMapping ? after : []) {
      const b = mappingsBefore.get(p.pid) ?? new Map();
      const a = mappingsAfter.get(p.pid);
      const grew = [...new Set([...a.keys(), ...b.keys()])]
        .map((k) => [k, (a.get(k) ?? 0) - (b.get(k) ?? 0)])
        .filter(([, d]) => Math.abs(d) >= 256)
        .sort((x, y) => Math.abs(y[1]) - Math.abs(x[1]));
      if (grew.length > 0) console.log(`  ${p.name} private dirty by mapping: ${grew.map(([k, d]) => `${k} ${signed(mib(d), 0)}`).join(', ')} MiB`);
    }
    console.log(`  low points of the private dirty sum read after each cycle: first ${q} cycles ${fmt(mib(lowFirst), 0)} MiB, last ${q} ${fmt(mib(lowLast), 0)} MiB, ` +
      `${signed(mib(lowLast - lowFirst) / Math.max(1, n - q), 0)} MiB per cycle`);
    rows.push({ label, n, grown, grownPrivate, grownUnique, low: mib(lowLast - lowFirst) / Math.max(1, n - q) });
  }
} finally {
  await driver.quit().catch(() => {});
}
console.log('growth, all processes of the program, MiB (settled before and after; PSS sum per cycle and in all, private dirty sum per cycle and in all, resident pages each counted once per cycle and in all; rise of its low points per cycle):');
for (const r of rows) console.log(`  ${r.label.padEnd(12)} PSS ${signed(r.grown / r.n)} ${signed(r.grown, 8)}   private dirty ${signed(r.grownPrivate / r.n)} ${signed(r.grownPrivate, 8)}   each page once ${signed(r.grownUnique / r.n)} ${signed(r.grownUnique, 8)}   low points ${signed(r.low)}   (${r.n} cycles)`);
const env = ['WEBKIT_DISABLE_COMPOSITING_MODE', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'LIBGL_ALWAYS_SOFTWARE']
  .filter((k) => process.env[k] !== undefined)
  .map((k) => `${k}=${process.env[k]}`);
console.log(`environment: ${env.join(' ') || 'defaults'}`);
