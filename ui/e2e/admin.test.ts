// Administration console: device approval, revocation, sessions, audit and policy.
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { DEVSERVER_DIR, launchBrowser, openApp, registerDevice, screenshot, startServer, visible, type AppPage, type DemoServer } from './harness';

let server: DemoServer;
let browser: Browser;
let admin: AppPage;
let worker: AppPage;

const WORKER_DEVICE = 'e2e-worker-pc';
const BANNER = (reason: string) => `会话已失效（${reason}），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。`;

// Out-of-band approval of the administrator's own first device, as IT does at set-up:
// with auto-approval off nobody could approve it otherwise.
function approveAdminDeviceInDb(dataDir: string) {
  const require = createRequire(path.join(DEVSERVER_DIR, 'package.json'));
  const Database = require('better-sqlite3');
  const db = new Database(path.join(dataDir, 'vantor.db'));
  try {
    db.prepare("UPDATE devices SET status = 'approved' WHERE employee_code = 'ADMIN-001' AND status = 'pending'").run();
  } finally {
    db.close();
  }
}

async function setDeviceName(page: Page, name: string) {
  await page.getByLabel('设备名').fill(name);
}

async function logIn(page: Page) {
  await page.getByRole('button', { name: '2. Hello 登录' }).click();
  await page.getByRole('button', { name: '退出' }).waitFor();
}

function tab(page: Page, name: string) {
  return page.getByRole('tab', { name });
}

function activePane(page: Page): Locator {
  return page.locator('[role="tabpanel"]:not([aria-hidden="true"])');
}

function rowOf(page: Page, text: string | RegExp): Locator {
  return activePane(page).locator('tbody tr.ant-table-row', { hasText: text });
}

beforeAll(async () => {
  [server, browser] = await Promise.all([startServer({ autoApprove: false }), launchBrowser()]);
  admin = await openApp(browser, server);
  const status = await registerDevice(admin.page, 'ADMIN-001');
  expect(status).toContain('等待管理员审批');
  approveAdminDeviceInDb(server.dataDir);
  await logIn(admin.page);
  worker = await openApp(browser, server);
});
afterAll(async () => {
  for (const a of [admin, worker]) {
    if (!a) continue;
    expect(a.cspViolations, 'content-security-policy violations').toEqual([]);
    await a.close();
  }
  await browser?.close();
  await server?.stop();
});

describe.sequential('administration', () => {
  test('approve a pending device, then log in with it', async () => {
    await setDeviceName(worker.page, WORKER_DEVICE);
    const status = await registerDevice(worker.page, 'OP-004');
    expect(status).toContain('已注册，等待管理员审批');

    const page = admin.page;
    await page.getByRole('menuitem', { name: '管理' }).click();
    await visible(tab(page, '设备审批'));
    const row = rowOf(page, WORKER_DEVICE);
    await visible(row);
    await visible(row.getByText('pending'));
    // A pending device offers "批准" and "撤销".
    await expect.poll(() => row.getByRole('button').allTextContents()).toEqual(['批准', '撤销']);
    await screenshot(page, 'admin-devices-pending');
    await row.getByRole('button', { name: '批准' }).click();
    await visible(page.getByText('已批准'));
    await visible(row.getByText('approved'));
    await expect.poll(() => row.getByRole('button').allTextContents()).toEqual(['撤销']);

    await logIn(worker.page);
    await visible(worker.page.locator('.ant-menu-item-selected', { hasText: '概览' }));
  });

  test('kick a session: its client falls back to the sign-in screen', async () => {
    const page = admin.page;
    await tab(page, '会话').click();
    const row = rowOf(page, WORKER_DEVICE).filter({ hasText: '有效' });
    await visible(row);
    await screenshot(page, 'admin-sessions');
    await row.getByRole('button', { name: '踢下线' }).click();
    await visible(page.locator('.ant-message').getByText('已踢下线'));
    await visible(rowOf(page, WORKER_DEVICE).filter({ hasText: '已撤销' }));

    // The kicked client notices on its next request.
    await worker.page.getByRole('menuitem', { name: '今日新增' }).click();
    await visible(worker.page.getByText(/^会话已失效（E_[A-Z_]+），请重新登录。/));
    await visible(worker.page.getByRole('button', { name: '1. 注册本机设备' }));
  });

  test('revoke a device: its open client lands on the sign-in screen with the banner', async () => {
    // Sign the worker in again (registration keeps the approved device).
    await setDeviceName(worker.page, WORKER_DEVICE);
    expect(await registerDevice(worker.page, 'OP-004')).toContain('已注册并自动批准');
    await logIn(worker.page);

    const page = admin.page;
    await tab(page, '设备审批').click();
    // The tab loaded once; reopening the page reloads it.
    await page.getByRole('menuitem', { name: '概览' }).click();
    await page.getByRole('menuitem', { name: '管理' }).click();
    const row = rowOf(page, WORKER_DEVICE);
    await visible(row.getByText('approved'));
    await row.getByRole('button', { name: '撤销' }).click();
    await visible(page.locator('.ant-message').getByText('已撤销'));
    await visible(row.getByText('revoked'));
    await expect.poll(() => row.getByRole('button').allTextContents()).toEqual(['恢复']);

    await worker.page.getByRole('menuitem', { name: '概览' }).click();
    await visible(worker.page.getByText(BANNER('E_DEVICE_REVOKED')));
    await visible(worker.page.getByRole('button', { name: '1. 注册本机设备' }));
    await screenshot(worker.page, 'admin-revoked-client');
  });

  test('the audit log shows these actions', async () => {
    const page = admin.page;
    await tab(page, '审计日志').click();
    const pane = activePane(page);
    await pane.getByRole('button', { name: '刷新' }).click();
    await visible(pane.locator('tbody tr.ant-table-row').first());
    const actions = () => pane.locator('tbody tr.ant-table-row td:nth-child(2)').allTextContents().then((t) => t.join(' '));
    for (const word of ['approve', 'kick', 'revoke']) await expect.poll(actions).toMatch(new RegExp(word));
    await screenshot(page, 'admin-audit');
  });

  test('the security policy saves and reports the applied keys', async () => {
    const page = admin.page;
    await tab(page, '安全策略').click();
    const pane = activePane(page);
    const cap = pane.locator('.ant-form-item', { hasText: '单页上限' }).locator('input');
    await expect.poll(async () => (await cap.inputValue()) !== '').toBe(true);
    await cap.fill('120');
    await screenshot(page, 'admin-policy');
    const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/admin/policy' && r.request().method() === 'POST');
    await pane.getByRole('button', { name: '保存策略' }).click();
    const res = await saved;
    const sent = JSON.parse(res.request().postData() ?? '{}');
    expect(sent.changes.page_size_cap).toBe('120');
    expect(['0', '1']).toContain(sent.changes.export_enabled);
    const ans = await res.json();
    expect(ans.ok, JSON.stringify(ans)).toBe(true);
    await visible(page.getByText(`已更新 ${Object.keys(ans.applied ?? {}).length} 项（已记审计）`));
  });

  test('a non-administrator is refused with a toast', async () => {
    // The worker's device is revoked; restore it and sign it in as an ordinary user.
    const page = admin.page;
    await page.getByRole('menuitem', { name: '概览' }).click();
    await page.getByRole('menuitem', { name: '管理' }).click();
    const row = rowOf(page, WORKER_DEVICE);
    await row.getByRole('button', { name: '恢复' }).click();
    await visible(row.getByText('approved'));

    await setDeviceName(worker.page, WORKER_DEVICE);
    await registerDevice(worker.page, 'OP-004');
    await logIn(worker.page);
    await worker.page.getByRole('menuitem', { name: '管理' }).click();
    await visible(worker.page.locator('.ant-message').getByText('E_NOT_ADMIN'));
    await screenshot(worker.page, 'admin-not-admin');
  });
});
