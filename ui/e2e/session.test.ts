// Sign-in, session upkeep and the idle lock in a real browser.
import { createPrivateKey, createPublicKey } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { gone, visible, registerDevice, screenshot, signIn, signInReady, SIGNATURE_REFUSALS, startServer, type AppPage, type DemoServer } from './harness';
import { pagePerTest } from './suite';

const e2e = pagePerTest();

const refused = (a: AppPage) => a.apiAnswers.filter((r) => r.code && SIGNATURE_REFUSALS.includes(r.code));

describe('sign-in', () => {
  test('register, log in, the overview shows, every signature accepted', async () => {
    const app = await e2e.open();
    const { page } = app;
    await visible(page.getByText('vantor 内部情报系统 · 设备认证'));
    await screenshot(page, 'signin');
    await signIn(page, 'OP-001');
    await visible(page.locator('header').getByText('vantor · 广告情报'));
    await expect.poll(() => page.locator('.ant-menu-item-selected').textContent()).toBe('概览');
    await expect.poll(() => page.locator('[data-watermark]').count()).toBe(1);
    // The root's own signed calls have gone out and come back.
    await expect.poll(() => app.apiAnswers.some((r) => r.path === '/api/me')).toBe(true);
    await screenshot(page, 'overview');
    expect(app.apiAnswers.every((r) => r.ok === true), JSON.stringify(app.apiAnswers)).toBe(true);
    expect(refused(app)).toEqual([]);
  });

  test('the screen shows before its script has run; typing then is kept, a click then does nothing, and the script takes over cleanly', async () => {
    const app = await e2e.open();
    const { page } = app;
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/assets/app-*.js', async (route) => {
      await held;
      await route.continue();
    });
    const seen = app.console.length;
    await page.reload({ waitUntil: 'commit' });
    await visible(page.getByText('vantor 内部情报系统 · 设备认证'));
    await page.getByLabel('员工编号').fill('OP-007');
    await page.getByRole('button', { name: '1. 注册本机设备' }).click();
    expect(await page.getByRole('status').count()).toBe(0);
    const kitStyles = () => page.evaluate(() => Array.from(document.querySelectorAll('style[data-css-hash]'), (s) => s.getAttribute('data-css-hash')).sort());
    const shipped = await kitStyles();
    expect(shipped.length).toBeGreaterThan(0);

    release();
    await signInReady(page);
    expect(await page.getByLabel('员工编号').inputValue()).toBe('OP-007');
    expect(await page.getByLabel('服务器地址').inputValue()).toBe(e2e.server.base);
    expect(await page.getByLabel('设备名').inputValue()).toBe('dev-browser');
    // The kit found the styles it needs in the page: none added, none dropped.
    expect(await kitStyles()).toEqual(shipped);
    expect(app.console.slice(seen).filter((l) => /^(error|pageerror)/.test(l))).toEqual([]);
    await page.getByRole('button', { name: '1. 注册本机设备' }).click();
    await visible(page.getByRole('status').filter({ hasText: /^已注册并自动批准/ }));
  });

  test('"退出" then reload shows the sign-in screen', async () => {
    const app = await e2e.open();
    const { page } = app;
    await signIn(page, 'OP-002');
    await page.getByRole('button', { name: '退出' }).click();
    await visible(page.getByText('会话已失效（MANUAL_LOGOUT），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。'));
    await page.reload();
    await visible(page.getByRole('button', { name: '1. 注册本机设备' }));
    await gone(page.getByRole('button', { name: '退出' }));
  });

  test('a reload keeps a valid session', async () => {
    const app = await e2e.open();
    const { page } = app;
    await signIn(page, 'OP-003');
    await page.reload();
    await visible(page.getByRole('button', { name: '退出' }));
  });
});

describe('browser-mode key in page script', () => {
  // The key code is its own script, loaded on first use, with its own SHA-512:
  // a seed taken over from local storage, in a browser without WebCrypto
  // Ed25519, is derived and signs with that script alone.
  test('a legacy seed registers the key it derives and signs every request', async () => {
    const seed = Buffer.from(Array.from({ length: 32 }, (_, i) => (i * 37 + 11) & 0xff));
    const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]);
    const want = createPublicKey(createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' })).export({ type: 'spki', format: 'der' }).toString('base64');
    const app = await e2e.open();
    const { page } = app;
    await page.addInitScript((seedText) => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('vantor.devkey', seedText);
      }
      const refuse = (orig: (...a: any[]) => Promise<any>) =>
        function (this: SubtleCrypto, ...args: any[]) {
          return args.some((a) => a === 'Ed25519' || a?.name === 'Ed25519') ? Promise.reject(new DOMException('no', 'NotSupportedError')) : orig.apply(this, args);
        };
      SubtleCrypto.prototype.importKey = refuse(SubtleCrypto.prototype.importKey);
      SubtleCrypto.prototype.generateKey = refuse(SubtleCrypto.prototype.generateKey);
    }, seed.toString('base64'));
    const registered: string[] = [];
    page.on('request', (req) => {
      if (new URL(req.url()).pathname === '/api/device/register') registered.push(JSON.parse(req.postData() ?? '{}').pubkeyPem ?? '');
    });
    await page.reload();
    await signIn(page, 'OP-007');
    expect(registered.map((pem) => pem.replace(/-----[^-]+-----|\s/g, ''))).toEqual([want]);
    await expect.poll(() => app.apiAnswers.some((r) => r.path === '/api/me')).toBe(true);
    expect(app.apiAnswers.every((r) => r.ok === true), JSON.stringify(app.apiAnswers)).toBe(true);
    expect(app.console.some((l) => l.includes('浏览器不支持 WebCrypto Ed25519'))).toBe(true);
  });
});

describe('content-security policy', () => {
  test('is in force, and a violation is caught', async () => {
    const app = await e2e.open();
    const { page } = app;
    await visible(page.getByRole('button', { name: '1. 注册本机设备' }));
    expect(app.cspViolations).toEqual([]);
    // An outside script and an inline one must both be refused.
    await page.evaluate(() => {
      const outside = document.createElement('script');
      outside.src = 'https://scripts.invalid/x.js';
      document.head.append(outside);
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true';
      document.head.append(inline);
    });
    await expect.poll(() => app.cspViolations.length).toBeGreaterThanOrEqual(2);
    expect(await page.evaluate(() => (window as any).__inlineRan)).toBeUndefined();
    app.cspViolations.length = 0; // seen on purpose
  });
});

describe('pending device', () => {
  let pendingServer: DemoServer;
  beforeAll(async () => {
    pendingServer = await startServer({ autoApprove: false });
  });
  afterAll(async () => pendingServer?.stop());

  test('registration waits for approval and log-in is refused', async () => {
    const app = await e2e.open({ server: pendingServer });
    const { page } = app;
    const status = await registerDevice(page, 'OP-001');
    expect(status).toMatch(/^已注册，等待管理员审批（fp=.{1,12}…）　→　批准后再点登录$/);
    await visible(page.getByText(/^deviceId: /));
    await page.getByRole('button', { name: '2. Hello 登录' }).click();
    await expect.poll(() => page.getByRole('status').textContent()).toMatch(/^登录失败：E_/);
    await screenshot(page, 'signin-pending');
  });
});

describe('session upkeep', () => {
  test('idle lock after a 60-second period, then unlock', async () => {
    const app = await e2e.open({ clock: true });
    const { page } = app;
    // The server's policy names the idle period; shorten it to the minimum.
    await page.route('**/api/me', async (route) => {
      const res = await route.fetch();
      const json = await res.json();
      json.policy = { ...(json.policy ?? {}), idle_lock_sec: 60 };
      await route.fulfill({ response: res, json });
    });
    await signIn(page, 'OP-004');
    await expect.poll(() => app.apiAnswers.some((r) => r.path === '/api/me')).toBe(true);
    await page.clock.runFor(61_000);
    await visible(page.getByText('已锁屏'));
    await visible(page.getByText('空闲超过 1 分钟，已自动锁定'));
    await visible(page.getByText('当前设备：已注册'));
    await screenshot(page, 'lock');
    // The tab keeps no session while locked.
    await expect.poll(() => page.evaluate(() => sessionStorage.getItem('vantor.session'))).toBeNull();

    await page.getByRole('button', { name: '解锁' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('请输入员工编号');
    await page.getByPlaceholder('输入本人员工编号，例如 OP-003').fill('OP-004');
    await page.keyboard.press('Enter');
    await visible(page.getByRole('button', { name: '退出' }));
    await gone(page.getByText('已锁屏'));
    expect(await page.evaluate(() => sessionStorage.getItem('vantor.session'))).not.toBeNull();
    expect(refused(app)).toEqual([]);
  });

  test('a failing heartbeat shows the loss banner', async () => {
    const app = await e2e.open({ clock: true });
    const { page } = app;
    await signIn(page, 'OP-005');
    await page.route('**/api/heartbeat', (route) => route.abort('connectionrefused'));
    await page.clock.runFor(60_500);
    await visible(page.getByText(/^会话已失效（.+），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。$/));
    await visible(page.getByRole('button', { name: '1. 注册本机设备' }));
    await screenshot(page, 'loss-banner');
  });

  test('a 401 "E_EXPIRED" returns to sign-in', async () => {
    const app = await e2e.open({ clock: true });
    const { page } = app;
    await signIn(page, 'OP-006');
    await page.route('**/api/heartbeat', (route) => route.fulfill({ status: 401, json: { ok: false, code: 'E_EXPIRED' } }));
    await page.clock.runFor(60_500);
    await visible(page.getByText('会话已失效（E_EXPIRED），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。'));
    await expect.poll(() => page.evaluate(() => sessionStorage.getItem('vantor.session'))).toBeNull();
  });
});
