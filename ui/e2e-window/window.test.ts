// One employee's session in the real window, in order: sign-in with user
// verification, every page of the menu with the server's data, a favourite,
// an outside link, capture protection, a worker's lines, logout.
import { createPublicKey, verify } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import {
  answerTo, apiRecords, bodyText, button, By, click, closeWindow, consoleLines, env, gone, input, installRecorder, invoke,
  menuItem, openWindow, readText, screenshot, signIn, until_, visible, waitText, type WebDriver,
} from './harness';

const EMPLOYEE = 'ADMIN-001';
let driver: WebDriver;

beforeAll(async () => {
  driver = await openWindow();
});
afterAll(async () => {
  await closeWindow(driver);
});

describe('signed out at start', () => {
  test('the window opens on the sign-in screen of the embedded UI, inside the shell', async () => {
    await visible(driver, By.xpath("//*[normalize-space(.)='vantor 内部情报系统 · 设备认证']"));
    expect(await driver.getCurrentUrl()).toBe('vantor://app/index.html');
    expect(await driver.getTitle()).toBe('vantor · 广告情报');
    expect(await driver.executeScript('return typeof window.__VANTOR__')).toBe('object');
    expect(await (await visible(driver, input('设备名'))).getAttribute('value')).toBe('this-pc');
    await installRecorder(driver);
    await screenshot(driver, '01-sign-in');
  });
});

describe('sign-in', () => {
  test('registration asks the authority to verify the user, then the device logs in', async () => {
    const polkitBefore = readText(env.polkitLog);
    const status = await signIn(driver, EMPLOYEE);
    expect(status).toMatch(/^已注册并自动批准（fp=[0-9a-f]{12}…）　→　直接点「2. Hello 登录」$/);
    const asked = readText(env.polkitLog).slice(polkitBefore.length).trim().split('\n');
    expect(asked).toEqual(['CheckAuthorization com.vantor.desktop.verify-user flags=1 subject=system-bus-name']);
    await screenshot(driver, '02-signed-in');
  });

  test('the server accepted every request signed by the shell\'s software key', async () => {
    const identity = await invoke(driver, 'identity_ensure');
    expect(identity.value?.backend).toBe('software');
    // The session request went out signed and was accepted.
    const session = await answerTo(driver, '/api/auth/session', 'POST');
    expect(session.status).toBe(200);
    expect(session.body.ok).toBe(true);
    const signed = (await until_(driver, () => apiRecords(driver), (a) => a.some((r) => r.signed), 'no signed request')).filter((r) => r.signed);
    for (const r of signed) expect({ path: r.path, status: r.status, ok: r.body?.ok }).toEqual({ path: r.path, status: 200, ok: true });

    // sign_message answers what the registered public key verifies.
    const text = 'GET|/api/me|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855|1|nonce-0001|dev';
    const sig = await invoke(driver, 'sign_message', { message: text });
    expect(sig.value).toMatch(/^[A-Za-z0-9_-]{86}$/);
    const key = createPublicKey(identity.value.pubkey_pem);
    expect(verify(null, Buffer.from(text), key, Buffer.from(sig.value, 'base64url'))).toBe(true);
    // The server log has no refused signature.
    expect(readText(env.serverLog)).not.toMatch(/\b401\b/);
  });

  test('capture protection is requested and its console line written', async () => {
    await until_(driver, () => consoleLines(driver), (l) => l.some((x) => x.startsWith('[vantor] 防截屏')), 'no capture-protection line');
    const lines = (await consoleLines(driver)).filter((x) => x.startsWith('[vantor] 防截屏'));
    // X11 offers no capture exclusion: the command fails and the page says so.
    expect(lines).toEqual(['[vantor] 防截屏未生效（浏览器模式或系统不支持）']);
    const direct = await invoke(driver, 'set_capture_protection', { enabled: true });
    expect(direct.error).toMatch(/^当前系统不支持防截屏（.+）$/);
  });
});
