// System settings: administrators edit, undo and save; others see the error bar.
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { gone, screenshot, signIn, visible } from './harness';
import { pagePerTest } from './suite';

const e2e = pagePerTest();

const field = (page: Page, label: string) => page.locator('.ant-form-item').filter({ has: page.getByText(label, { exact: true }) }).locator('input').first();
const saveButton = (page: Page) => page.getByRole('button', { name: /^保存配置/ });

async function openSettings(page: Page): Promise<Record<string, string>> {
  // A toast over the menu takes the click, and the pointer resting on it keeps it open.
  await gone(page.locator('.ant-message-notice'));
  const read = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/admin/policy');
  await page.getByRole('menuitem', { name: '系统设置' }).click();
  const ans = await (await read).json();
  return ans.policy ?? {};
}

test('ADMIN-001 edits, undoes and saves the settings', async () => {
  const app = await e2e.open();
  const { page } = app;
  await signIn(page, 'ADMIN-001');
  const policy = await openSettings(page);
  const concurrency = field(page, 'G Ads 并发');
  await expect.poll(() => concurrency.inputValue()).toBe(String(policy.collect_gads_concurrency));
  expect(await saveButton(page).isDisabled()).toBe(true);

  const next = String(Number(policy.collect_gads_concurrency) + 1);
  await concurrency.fill(next);
  await expect.poll(() => saveButton(page).textContent()).toBe('保存配置（1 项待保存）');
  await visible(page.locator('.ant-descriptions-item-content', { hasText: '已改' }));
  await page.getByRole('button', { name: '撤销改动' }).click();
  await expect.poll(() => saveButton(page).textContent()).toBe('保存配置');
  await expect.poll(() => concurrency.inputValue()).toBe(String(policy.collect_gads_concurrency));

  await concurrency.fill(next);
  await field(page, '每天几点跑').fill('07:15');
  await expect.poll(() => saveButton(page).textContent()).toBe('保存配置（2 项待保存）');
  await screenshot(page, 'settings-edited');
  const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/admin/policy' && r.request().method() === 'POST');
  await saveButton(page).click();
  expect((await (await saved).json()).ok).toBe(true);
  await visible(page.getByText('已保存 2 项'));
  // Named exactly so: no spinner (not even a hidden one) is left in the idle button.
  const idle = page.getByRole('button', { name: '保存配置', exact: true });
  await visible(idle);
  expect(await idle.isDisabled()).toBe(true);

  // A fresh read shows the saved values.
  await page.getByRole('menuitem', { name: '概览' }).click();
  const again = await openSettings(page);
  expect(again.collect_gads_concurrency).toBe(next);
  expect(again.collect_time).toBe('07:15');
  await expect.poll(() => field(page, '每天几点跑').inputValue()).toBe('07:15');
  await screenshot(page, 'settings-saved');
});

test('OP-001 sees the error bar and empty forms', async () => {
  const app = await e2e.open();
  const { page } = app;
  await signIn(page, 'OP-001');
  await openSettings(page);
  await visible(page.locator('.ant-alert-error').getByText('需要管理员账号（ADMIN-001）'));
  expect(await field(page, '每天几点跑').inputValue()).toBe('');
  await visible(page.getByRole('button', { name: '退出' }));
  await screenshot(page, 'settings-not-admin');
});
