// The domain board: server paging, sorting within the page.
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot } from './harness';
import { sharedApp } from './suite';

const queries: string[] = [];
const shared = sharedApp({
  code: 'OP-003',
  viewport: { width: 1440, height: 900 },
  watch: (page) =>
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname === '/api/domains') queries.push(u.search.slice(1));
    }),
});

const rows = (page: Page) => page.locator('.ant-table-tbody tr.ant-table-row');
const column = (page: Page, index: number) => rows(page).evaluateAll((trs, i) => trs.map((tr) => tr.children[i]?.textContent ?? ''), index);

test('pages on the server and sorts "广告数" within the page', async () => {
  const { page } = shared.app;
  await page.getByRole('menuitem', { name: '域名板' }).click();
  await expect.poll(() => rows(page).count()).toBe(20);
  expect(queries).toEqual(['page=1&pageSize=20']);
  await screenshot(page, 'domains');

  const roots1 = await column(page, 0);
  const ads = (await column(page, 1)).map(Number);
  expect(ads).toEqual([...ads].sort((a, b) => b - a));
  for (const cell of await column(page, 3)) expect(['是', '否', '-']).toContain(cell);

  // sorting reorders these rows only; nothing is asked of the server
  await page.locator('.ant-table-thead .ant-table-column-sorters').filter({ hasText: '广告数' }).first().click();
  await page.locator('.ant-table-thead .ant-table-column-sorters').filter({ hasText: '广告数' }).first().click();
  await expect.poll(async () => (await column(page, 1)).map(Number)).toEqual([...ads].sort((a, b) => a - b));
  expect((await column(page, 0)).sort()).toEqual([...roots1].sort());
  expect(queries).toEqual(['page=1&pageSize=20']);

  // the next page comes from the server
  await page.locator('.ant-pagination-item-2').click();
  await expect.poll(() => queries.at(-1)).toBe('page=2&pageSize=20');
  await expect.poll(async () => (await column(page, 0)).some((r) => roots1.includes(r))).toBe(false);
  expect(await rows(page).count()).toBe(20);
  expect(shared.app.cspViolations).toEqual([]);
});
