#!/usr/bin/env node
// Launch of the real window to the sign-in screen painted, through WebDriver:
// from the new-session request (which spawns the program, so WebDriver's own
// session set-up is inside the figure) to the page's first contentful paint,
// which is the sign-in screen (the entry page holds it, rendered at build time),
// and to the first real click answered: from the moment the register button is
// found, the X server's test extension clicks it (scripts/support/x_click.c),
// once per round trip to the page, until the page shows its answer (a button
// painted from the build-time copy does nothing until the script has taken the
// page over). Median of N launches of the test build, each a fresh process,
// after one uncounted warm-up launch. Beside it, in the same run and on the
// same X server, the figure without WebDriver: bench_shell_launch's fork/exec
// of the program against the bare engine's floor.
//   node bench/window_launch.mjs [runs]      (runs itself through scripts/e2e-window.sh)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 10);
if (!process.env.VANTOR_E2E_WEBDRIVER) {
  const r = spawnSync('bash', [path.join(root, 'scripts/e2e-window.sh'), 'exec', process.execPath, fileURLToPath(import.meta.url), String(runs)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const { By, until, WebDriver } = (await import('selenium-webdriver')).default;
const { Executor, HttpClient } = (await import('selenium-webdriver/http/index.js')).default;
const { FIND_REGISTER_BUTTON } = await import('./support/demo.mjs');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Clicks the register button until the page answers; resolves with the
// answer's time (ms since the epoch) and the clicks it took.
async function clickUntilAnswered(driver) {
  const clicker = spawn(process.env.VANTOR_E2E_X_CLICK, [], { stdio: ['pipe', 'ignore', 'inherit'] });
  const gone = new Promise((resolve) => clicker.once('exit', resolve));
  try {
    const deadline = Date.now() + 30_000;
    let where = null;
    for (let n = 0; Date.now() < deadline; ) {
      if (!where) {
        where = await driver.executeScript(`return ${FIND_REGISTER_BUTTON};`);
        continue;
      }
      clicker.stdin.write(`${where[0]} ${where[1]}\n`);
      n++;
      const at = await driver.executeScript('return window.__benchAnswer ? window.__benchAnswer.at : 0;');
      if (at > 0) return { at, clicks: n };
    }
    throw new Error('the register button did not answer a click');
  } finally {
    clicker.stdin.end();
    await gone;
  }
}

const painted = [];
const seen = [];
const answered = [];
const clicks = [];
const toPage = [];
const inPage = [];
for (let i = -1; i < runs; i++) {
  const t0 = performance.timeOrigin + performance.now();
  const driver = WebDriver.createSession(new Executor(new HttpClient(process.env.VANTOR_E2E_WEBDRIVER)), {
    'webkitgtk:browserOptions': { binary: process.env.VANTOR_E2E_BINARY, args: [] },
  });
  try {
    await driver.wait(until.elementLocated(By.xpath("//button[normalize-space(.)='1. 注册本机设备']")), 30_000);
    const t1 = performance.timeOrigin + performance.now();
    const at = await clickUntilAnswered(driver);
    const fcp = await driver.wait(
      () => driver.executeScript(`var p = performance.getEntriesByName('first-contentful-paint')[0]; return p ? [performance.timeOrigin, p.startTime] : null;`),
      10_000,
    );
    if (i >= 0) {
      painted.push(fcp[0] + fcp[1] - t0);
      toPage.push(fcp[0] - t0);
      inPage.push(fcp[1]);
      seen.push(t1 - t0);
      answered.push(at.at - t0);
      clicks.push(at.clicks);
    }
  } finally {
    await driver.quit().catch(() => {});
  }
}
const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
console.log(`through WebDriver, new session → sign-in screen painted (first contentful paint), ms: median ${median(painted).toFixed(0)} (runs: ${fmt(painted)})`);
console.log(`  of which: launch → page load starts ${median(toPage).toFixed(0)} ms, page load → painted ${median(inPage).toFixed(0)} ms (medians)`);
console.log(`through WebDriver, new session → register button found, ms: median ${median(seen).toFixed(0)} (runs: ${fmt(seen)})`);
console.log(`through WebDriver, new session → first real click answered (X test clicks from the button found on), ms: median ${median(answered).toFixed(0)} (runs: ${fmt(answered)}; clicks sent: median ${median(clicks)})`);

const forkExec = path.join(root, process.env.BUILD ?? 'build', 'bench', 'bench_shell_launch');
if (existsSync(forkExec)) {
  console.log('without WebDriver (bench_shell_launch, the release build):');
  const r = spawnSync(forkExec, ['1'], { encoding: 'utf8' });
  process.stdout.write(r.stdout.replace(/^/gm, '  '));
} else {
  console.log(`without WebDriver: ${forkExec} is missing (make native)`);
}
