// What assistive technology meets: axe-core over the sign-in screen and every
// page of the menu, with the server's data in place. A critical or serious
// finding fails, except colour contrast (the colours are the design's).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { signIn, signInReady } from './harness';
import { pagePerTest } from './suite';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const MENU = ['今日新增', '概览', 'G Ads 素材', 'AdHeart 选品', '域名板', '采集任务', '系统设置', '管理'];
const e2e = pagePerTest();

type Finding = { id: string; impact: string; help: string; nodes: string[] };

async function findings(page: Page): Promise<Finding[]> {
  // Evaluated by the browser's debugging channel, so the page's script policy does not apply.
  if (!(await page.evaluate('typeof window.axe === "object"'))) await page.evaluate(AXE);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: any }).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v: any) => (v.impact === 'critical' || v.impact === 'serious') && v.id !== 'color-contrast')
      .map((v: any) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 5).map((n: any) => n.target.join(' ')) }));
  });
}

async function settled(page: Page): Promise<void> {
  await expect.poll(() => page.locator('.ant-spin-spinning, .ant-skeleton-active, .ant-btn-loading').count()).toBe(0);
}

test('the sign-in screen and every page of the menu have no serious findings', async () => {
  const { page } = await e2e.open();
  await signInReady(page);
  expect(await findings(page), 'sign-in screen').toEqual([]);

  await signIn(page, 'ADMIN-001');
  for (const label of MENU) {
    await page.getByRole('menuitem', { name: label }).click();
    await expect.poll(() => page.locator('.ant-menu-item-selected').textContent()).toBe(label);
    await settled(page);
    expect(await findings(page), label).toEqual([]);
  }
});
