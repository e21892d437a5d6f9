// The demo server dies mid-session (SIGKILL, no goodbye) and comes back on the
// same port with the same data: the client shows what each page shows on a
// transport failure, crashes nowhere, and carries on without a reload.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { DEVSERVER_DIR, DIST_DIR, freePort, gone, launchBrowser, openApp, signIn, visible, type AppPage, type DemoServer } from './harness';

const BANNER_RE = /^会话已失效（(.+)），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。$/;

/** A demo server whose process can be killed and started again on the same port and data directory. */
class Restartable {
  private child: ChildProcess | null = null;
  private out = '';
  readonly dataDir = mkdtempSync(path.join(tmpdir(), 'vantor-e2e-faults-'));
  port = 0;

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  get server(): DemoServer {
    return { base: this.base, port: this.port, dataDir: this.dataDir, output: () => this.out, stop: () => this.stop() };
  }

  async start(env: Record<string, string> = {}): Promise<void> {
    const firstStart = this.port === 0;
    for (let attempt = 1; ; attempt++) {
      if (firstStart) this.port = await freePort();
      try {
        await this.launch(env);
        return;
      } catch (e) {
        // Another file's server may take a port we found free; ours we keep.
        if (!String(e).includes('EADDRINUSE') || attempt >= 5) throw e;
        if (!firstStart) await new Promise((r) => setTimeout(r, 200));
      }
    }
  }

  private async launch(env: Record<string, string>): Promise<void> {
    this.out = '';
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
      cwd: DEVSERVER_DIR,
      env: {
        ...process.env,
        HOST: '127.0.0.1',
        PORT: String(this.port),
        VANTOR_DATA_DIR: this.dataDir,
        VANTOR_DIST_DIR: DIST_DIR,
        VANTOR_AUTO_APPROVE: '1',
        VANTOR_LOG: 'warn',
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child = child;
    child.stdout!.on('data', (d) => (this.out += d));
    child.stderr!.on('data', (d) => (this.out += d));
    const deadline = Date.now() + 30_000;
    while (Date.now() < deadline) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error(`demo server exited:\n${this.out}`);
      if (this.out.includes(`(data ${this.dataDir}`)) {
        const ok = await fetch(this.base + '/health').then((r) => r.ok, () => false);
        if (ok) return;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    await this.kill();
    throw new Error(`demo server not ready:\n${this.out}`);
  }

  /** Ends the process at once, as a crash or a pulled plug would. */
  async kill(): Promise<void> {
    const child = this.child;
    this.child = null;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGKILL');
    await ended;
  }

  async stop(): Promise<void> {
    await this.kill();
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}

let srv: Restartable;
let browser: Browser;
let app: AppPage;

beforeAll(async () => {
  srv = new Restartable();
  // Demo pace, so a job is still running when the server dies.
  [, browser] = await Promise.all([srv.start(), launchBrowser()]);
  app = await openApp(browser, srv.server);
  await signIn(app.page, 'OP-001');
});
afterAll(async () => {
  await app?.close();
  await browser?.close();
  await srv?.stop();
});

const pageErrors = () => app.console.filter((l) => l.startsWith('pageerror'));
const storedSession = (page: Page) => page.evaluate(() => sessionStorage.getItem('vantor.session'));

/** Runs `action` and waits until a request to `pathname` has failed in transport. */
async function failsInTransport(page: Page, pathname: string | RegExp, action: () => Promise<unknown>): Promise<void> {
  const failed = page.waitForEvent('requestfailed', (r) => {
    const p = new URL(r.url()).pathname;
    return typeof pathname === 'string' ? p === pathname : pathname.test(p);
  });
  await action();
  await failed;
}

describe.sequential('demo server killed and restarted mid-session', () => {
  test('domain board: paging while down keeps the rows; after the restart the same session pages on', async () => {
    const { page } = app;
    await page.getByRole('menuitem', { name: '域名板' }).click();
    const rows = page.locator('.ant-table-tbody tr.ant-table-row');
    await expect.poll(() => rows.count()).toBe(20);
    const firstPage = await rows.allTextContents();
    const token = await storedSession(page);
    // A request signed before the crash, for a replay after it.
    const last = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/domains');
    await page.locator('.ant-pagination-item-2').click();
    const signedBefore = await last;
    await expect.poll(() => rows.first().textContent()).not.toBe(firstPage[0]);
    const secondPage = await rows.allTextContents();

    await srv.kill();
    await failsInTransport(page, '/api/domains', () => page.locator('.ant-pagination-item-3').click());
    expect(await rows.allTextContents()).toEqual(secondPage);
    await visible(page.getByRole('button', { name: '退出' }));

    await srv.start();
    // Nonces live in the database: the request signed before the crash is still a replay.
    const replay = await fetch(srv.base + new URL(signedBefore.url()).pathname + new URL(signedBefore.url()).search, { headers: signedBefore.headers() });
    expect([replay.status, (await replay.json()).code]).toEqual([401, 'E_NONCE_REPLAY']);

    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/domains');
    await page.locator('.ant-pagination-item-4').click();
    expect((await (await answered).json()).ok).toBe(true);
    await expect.poll(async () => (await rows.allTextContents()).some((t) => secondPage.includes(t))).toBe(false);
    expect(await storedSession(page)).toBe(token);
    expect(pageErrors()).toEqual([]);
  });

  test('jobs page: a running job outlives the outage as "interrupted", picked up by the poller without a reload', async () => {
    const { page } = app;
    await page.getByRole('menuitem', { name: '采集任务' }).click();
    await visible(page.getByText('每日同步（自动采集 → 入库）'));
    await page.getByPlaceholder('例如 example.com').fill('outage-test.example');
    await page.getByPlaceholder('200').fill('400');
    await page.getByRole('button', { name: '入队' }).click();
    await visible(page.getByText(/^任务已入队 /));
    const progress = page.locator('.ant-card').filter({ has: page.locator('.ant-card-head-title', { hasText: '任务进度' }) });
    const stateTag = progress.locator('.ant-card-extra .ant-tag');
    await expect.poll(() => stateTag.textContent(), { timeout: 20_000 }).toBe('running');

    await srv.kill();
    // The 2-second poll and the sync panel fail quietly; the page keeps what it showed.
    await failsInTransport(page, /^\/api\/jobs\/[^/]+$/, async () => {});
    expect(await stateTag.textContent()).toBe('running');
    await visible(page.getByText('每日同步（自动采集 → 入库）'));
    await visible(page.getByRole('button', { name: '退出' }));

    await srv.start();
    await expect.poll(() => stateTag.textContent(), { timeout: 15_000 }).toBe('interrupted');
    expect(await stateTag.getAttribute('class')).toContain('ant-tag-warning');
    expect(pageErrors()).toEqual([]);
  });

  test('overview while down: back to sign-in with the transport error; the sign-in screen says so; after the restart sign-in works', async () => {
    const { page } = app;
    await srv.kill();
    await page.getByRole('menuitem', { name: '概览' }).click();
    const banner = page.getByText(BANNER_RE);
    await visible(banner);
    const reason = BANNER_RE.exec((await banner.textContent())!)![1];
    expect(reason).not.toMatch(/^E_/); // the HTTP layer's own message, not a server code
    // A transport failure keeps the session record.
    expect(await storedSession(page)).not.toBeNull();

    const status = page.getByRole('status');
    await page.getByRole('button', { name: '测试连接' }).click();
    await expect.poll(() => status.textContent()).toMatch(new RegExp(`^连不上 ${srv.base}　→　.+先确认服务端在跑：双击 start\\.bat，看窗口里写着「服务已起」。$`, 's'));
    await page.getByLabel('员工编号').fill('OP-001');
    await page.getByRole('button', { name: '1. 注册本机设备' }).click();
    await expect.poll(() => status.textContent()).toMatch(new RegExp(`^连不上服务端 ${srv.base}　→　.+检查：① 服务端是否已启动 ② 地址端口对不对（默认 8710）$`, 's'));

    await srv.start();
    await page.getByRole('button', { name: '测试连接' }).click();
    await expect.poll(() => status.textContent()).toBe(`服务端可达：${srv.base}（ok=true）`);
    await signIn(page, 'OP-001');
    await gone(banner);
    await visible(page.getByText('水印（服务端下发文案，前端只负责渲染）'));
    await expect.poll(() => page.locator('.ant-statistic-content').first().textContent()).toMatch(/^\d[\d,]*$/);
    expect(pageErrors()).toEqual([]);
  });
});

describe('lock screen while the server is down', () => {
  test('unlock fails with "无法连接服务端", stays locked, and succeeds after the restart', async () => {
    const locked = await openApp(browser, srv.server, { clock: true });
    const { page } = locked;
    try {
      await page.route('**/api/me', async (route) => {
        const res = await route.fetch();
        const json = await res.json();
        json.policy = { ...(json.policy ?? {}), idle_lock_sec: 60 };
        await route.fulfill({ response: res, json });
      });
      await signIn(page, 'OP-002');
      await expect.poll(() => locked.apiAnswers.filter((r) => r.path === '/api/me').length).toBe(2);
      await page.clock.runFor(61_000);
      await visible(page.getByText('已锁屏'));

      await srv.kill();
      await page.getByPlaceholder('输入本人员工编号，例如 OP-003').fill('OP-002');
      await page.getByRole('button', { name: '解锁' }).click();
      await expect.poll(() => page.getByRole('alert').textContent()).toMatch(/^无法连接服务端：.+。锁屏保持。$/);
      await visible(page.getByText('已锁屏'));

      await srv.start();
      await page.getByRole('button', { name: '解锁' }).click();
      await visible(page.getByRole('button', { name: '退出' }));
      await gone(page.getByText('已锁屏'));
      expect(locked.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
    } finally {
      await locked.close();
    }
  });
});
