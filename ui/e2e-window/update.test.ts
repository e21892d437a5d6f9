// The updater in the real window: a signed newer release on the server shows
// as a notice in the header; 立即更新 downloads it with a progress bar, checks
// it and hands it to the system's installer (a stand-in for pkexec here).
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { button, By, click, closeWindow, env, openWindow, screenshot, signIn, until_, visible, waitText, type WebDriver } from './harness';

let driver: WebDriver;
const updating = () => {
  const v = process.env.VANTOR_E2E_UPDATING_BINARY;
  if (!v) throw new Error('VANTOR_E2E_UPDATING_BINARY is not set: run the suite through scripts/e2e-window.sh');
  return v;
};
const pkexecLog = () => path.join(env.tmp, 'pkexec.log');

beforeAll(async () => {
  driver = await openWindow(updating());
});
afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail' && driver) await screenshot(driver, `failed-update-${ctx.task.name}`).catch(() => {});
});
afterAll(async () => {
  writeFileSync(path.join(env.tmp, 'pkexec.gate'), '');
  await closeWindow(driver);
});

describe('an update offered by the server', () => {
  test('shows in the header once signed in, with its notes, and nothing else changes', async () => {
    await signIn(driver, 'OP-006');
    const notice = await visible(driver, By.css('[data-testid="update-notice"]'), 30_000);
    expect(await notice.getText()).toBe('发现新版本 0.1.1');
    await screenshot(driver, 'update-01-notice');
    await notice.click();
    await waitText(driver, '改进更新体验');
    await visible(driver, button('立即更新'));
    await visible(driver, button('稍后'));
    await screenshot(driver, 'update-02-notes');
  });

  test('立即更新 downloads with progress, checks the package and hands it to the installer', async () => {
    await click(driver, button('立即更新'));
    await visible(driver, By.css('[data-testid="update-progress"]'));
    // The installer stand-in holds until let go, so the finished download stays on screen.
    // Read afresh each time: the popover may render its content anew.
    const shown = () =>
      driver.executeScript<string>("const e = document.querySelector('[data-testid=\"update-progress\"]'); return e ? e.innerText : '';");
    const text = await until_(driver, shown, (t) => t.includes('正在安装'), 'download finished', 60_000);
    const bar = await driver.findElement(By.css('[data-testid="update-progress"] [role="progressbar"]'));
    expect(await bar.getAttribute('aria-valuenow')).toBe('100');
    expect(text).toContain('2.9 MB / 2.9 MB');
    await screenshot(driver, 'update-03-progress');
    await until_(driver, async () => existsSync(pkexecLog()), (v) => v, 'the installer was asked');
    const [apt, verb, yes, file] = readFileSync(pkexecLog(), 'utf8').trim().split('\n');
    expect([apt, verb, yes]).toEqual(['/usr/bin/apt-get', 'install', '-y']);
    expect(file).toBe(path.join(env.tmp, 'localappdata-update', 'vantor', 'updates', 'vantor-0.1.1-linux-x86_64.deb'));
    expect(readFileSync(file)).toEqual(readFileSync(path.join(env.tmp, 'vantor-desktop_0.1.1_amd64.deb')));

    writeFileSync(path.join(env.tmp, 'pkexec.gate'), '');
    await waitText(driver, '新版本已安装，重新启动 vantor 后生效', 30_000);
    await screenshot(driver, 'update-04-installed');
  });
});
