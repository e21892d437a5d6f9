// The main window only ever shows the app: a script, a link, a form or a drop
// that would take it elsewhere leaves the app where it was, answering.
import { execFile } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { By, closeWindow, env, invoke, openWindow, readText, screenshot, signInReady, until_, visible, type WebDriver } from './harness';

let driver: WebDriver;

const REFUSED = '[vantor] 已拒绝离开应用的导航：';
const DROP_TAKEN = '[vantor] 拖放到窗口的内容已由应用接收，未打开';
const count = (text: string, line: string): number => text.split('\n').filter((l) => l.startsWith(line)).length;
const shellLines = (line: string): number => count(readText(env.driverLog), line);

beforeAll(async () => {
  driver = await openWindow();
  await visible(driver, By.xpath("//*[normalize-space(.)='vantor 内部情报系统 · 设备认证']"));
  await signInReady(driver);
  // What the page itself would see of a drag, were it handed one.
  await driver.executeScript(`
    window.__dragSeen = [];
    for (const t of ['dragenter', 'dragover', 'drop']) document.addEventListener(t, (e) => window.__dragSeen.push(t), true);
  `);
});
afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail' && driver) await screenshot(driver, `failed-${ctx.task.name}`).catch(() => {});
});
afterAll(async () => {
  await closeWindow(driver);
});

/** Marks the loaded page, so that a reload or a new page shows. */
async function mark(): Promise<number> {
  const m = Math.random();
  await driver.executeScript('window.__navMark = arguments[0];', m);
  return m;
}

async function expectTheAppInPlace(m: number): Promise<void> {
  expect(await driver.getCurrentUrl()).toBe('vantor://app/index.html');
  expect(await driver.executeScript('return window.__navMark')).toBe(m);
  await visible(driver, By.xpath("//*[normalize-space(.)='vantor 内部情报系统 · 设备认证']"));
  // The bridge still answers the page.
  const answer = await invoke(driver, 'guard_report');
  expect(answer.error).toBeUndefined();
  expect(typeof answer.value?.remote_session).toBe('boolean');
}

// Puts an element into the page and clicks it as a user would.
async function clickInjected(html: string): Promise<void> {
  await driver.executeScript(
    `const host = document.createElement('div');
     host.id = 'nav-probe';
     host.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;background:#fff';
     host.innerHTML = arguments[0];
     document.body.appendChild(host);`,
    html,
  );
  await (await visible(driver, By.css('#nav-probe [data-go]'))).click();
}

describe('navigations away from the app are refused', () => {
  afterEach(async () => {
    await driver.executeScript("document.getElementById('nav-probe')?.remove()");
  });

  const away = (what: string) => `${env.apiBase}/nav-${what}`;
  const cases: [string, () => Promise<unknown>][] = [
    ['a script navigation', () => driver.executeScript('location.href = arguments[0]', away('script'))],
    ['a link', () => clickInjected(`<a data-go href="${away('link')}">go</a>`)],
    ['a link to a new window', () => clickInjected(`<a data-go target="_blank" href="${away('blank')}">go</a>`)],
    [
      'a form post',
      () => clickInjected(`<form method="post" action="${away('form')}"><input name="q" value="v"><button data-go>send</button></form>`),
    ],
  ];
  test.each(cases)('%s leaves the app in place and answering', async (_name, act) => {
    const m = await mark();
    const before = shellLines(REFUSED);
    await act();
    await until_(driver, async () => shellLines(REFUSED), (n) => n > before, 'the shell did not refuse it');
    await expectTheAppInPlace(m);
  });

  test('none of them reached the server', () => {
    expect(readText(env.serverLog)).not.toContain('/nav-');
  });
});

describe('a drop is taken by the shell', () => {
  const drop = async (uri: string): Promise<void> => {
    const r = await driver.manage().window().getRect();
    const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2);
    await new Promise<void>((resolve, reject) =>
      execFile(env.dropSource, [uri, String(x), String(y)], { timeout: 90_000 }, (err, _out, stderr) =>
        err ? reject(new Error(`drop_source ${uri}: ${err.message} ${stderr}`)) : resolve(),
      ),
    );
  };
  test.each([['a dropped file', 'file:///etc/hostname'], ['a dropped URL', `${env.apiBase}/nav-drop`]])(
    '%s never navigates and never reaches the page',
    async (_name, uri) => {
      const m = await mark();
      const before = shellLines(DROP_TAKEN);
      await drop(uri);
      await until_(driver, async () => shellLines(DROP_TAKEN), (n) => n > before, 'the shell did not take the drop');
      await expectTheAppInPlace(m);
      expect(await driver.executeScript('return window.__dragSeen')).toEqual([]);
      expect(await driver.executeScript('return document.body.innerText')).not.toContain(readText('/etc/hostname').trim() || '\u0000');
    },
  );
});
