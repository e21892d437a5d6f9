// AdHeart products: tabs, sort, medium, minimum scores, "站内同款", hostile text.
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { chooseOption, screenshot, visible } from './harness';
import { sharedApp } from './suite';

const queries: string[] = [];
const shared = sharedApp({
  code: 'OP-004',
  viewport: { width: 1600, height: 1000 },
  watch: (page) =>
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname === '/api/adheart/products') queries.push(decodeURIComponent(u.search.slice(1)));
    }),
});

const products = (page: Page) => page.locator('[data-grid="adheart"] [data-product]');

const choose = chooseOption;

/** Runs `action` and waits until the answer for `query` has been painted. */
async function loaded(page: Page, query: string, action: () => Promise<unknown>): Promise<void> {
  const answer = page.waitForResponse((r) => {
    const u = new URL(r.url());
    return u.pathname === '/api/adheart/products' && decodeURIComponent(u.search.slice(1)) === query;
  });
  await action();
  const res = await answer;
  const body = await res.json();
  expect(body.ok).toBe(true);
  await expect.poll(() => page.locator('.ant-btn-loading').count(), { timeout: 10_000 }).toBe(0);
  // The answer reaches the test before the page has painted it: wait for its products in the grid.
  const keys = (body.data as { product_key: string }[]).map((p) => p.product_key);
  await expect.poll(() => products(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-product'))), { timeout: 10_000 }).toEqual(keys);
}

async function openAdheart(): Promise<Page> {
  const { page } = shared.app;
  await page.getByRole('menuitem', { name: '域名板' }).click();
  await visible(page.locator('.ant-table'));
  queries.length = 0;
  await page.getByRole('menuitem', { name: 'AdHeart 选品' }).click();
  await visible(products(page));
  await page.evaluate(() => window.scrollTo(0, 0));
  return page;
}

test('tabs set the sort, sort and medium and minimum scores go into the query, the next page is prefetched', async () => {
  const page = await openAdheart();
  expect(queries[0]).toBe('page=1&pageSize=12&sort=priority&tab=all');
  await expect.poll(() => queries.includes('page=2&pageSize=12&sort=priority&tab=all'), { timeout: 10_000 }).toBe(true);
  await expect.poll(() => products(page).count()).toBe(12);

  await loaded(page, 'page=1&pageSize=12&sort=validation&tab=all', () => choose(page, '排序', '验证分从高到低'));
  await loaded(page, 'page=1&pageSize=12&sort=advertisers&tab=multi_seller', () => page.locator('button').filter({ hasText: /^多卖家 \d+$/ }).click());
  expect(await page.locator('button.ant-btn-primary').filter({ hasText: /^多卖家 \d+$/ }).count()).toBe(1);
  const sellers = await products(page).evaluateAll((els) =>
    els.map((e) => Number(Array.from(e.querySelectorAll('div')).find((d) => d.lastElementChild?.textContent === '卖家' && d.children.length === 2)?.firstElementChild?.textContent) || 0),
  );
  expect(sellers).toEqual([...sellers].sort((a, b) => b - a));

  await loaded(page, 'page=1&pageSize=12&sort=ads&tab=multi_seller', () => choose(page, '排序', '广告数从高到低'));
  await loaded(page, 'page=1&pageSize=12&sort=ads&tab=multi_seller&media=video', () => choose(page, '素材', '只看视频'));
  expect(await products(page).evaluateAll((els) => els.every((e) => e.textContent!.includes('video')))).toBe(true);

  await loaded(page, 'page=1&pageSize=12&sort=ads&tab=multi_seller&media=video&minPrimary=7.5', () => page.getByPlaceholder('最低验证分').fill('7.5'));
  const footers = await products(page).evaluateAll((els) => els.map((e) => e.textContent!.match(/验证 ([\d.]+)/)?.[1]));
  expect(footers.every((v) => v !== undefined && Number(v) >= 7.5)).toBe(true);
  await loaded(page, 'page=1&pageSize=12&sort=ads&tab=multi_seller&media=video&minPrimary=7.5&minSecondary=2', () => page.getByPlaceholder('最低机会分').fill('2'));

  await loaded(page, 'page=1&pageSize=12&sort=priority&tab=all', () => page.locator('button').filter({ hasText: /^重置$/ }).click());
});

test('"站内同款" searches the card\'s domain and the title mode is kept', async () => {
  const page = await openAdheart();
  const card = products(page).nth(1);
  const domain = (await card.locator('[data-role="domain"]').textContent())!;
  await loaded(page, `page=1&pageSize=12&sort=priority&tab=all&q=${domain}`, () => card.locator('button').filter({ hasText: /^站内同款$/ }).click());
  expect(await products(page).evaluateAll((els, d) => els.every((e) => e.textContent!.includes(d)), domain)).toBe(true);
  expect(await page.getByPlaceholder('搜索域名、标题、文案、价格、广告ID').inputValue()).toBe('');

  await choose(page, '标题', '中文优先');
  await expect.poll(() => page.evaluate(() => localStorage.getItem('vantor.titleMode'))).toBe('zh');
  await page.reload();
  await page.getByRole('menuitem', { name: 'AdHeart 选品' }).click();
  await visible(products(page));
  await expect.poll(() => page.locator('.ant-select').filter({ has: page.locator('[aria-label="标题"]') }).textContent()).toBe('中文优先');
});

test('hostile titles and copy show as plain text', async () => {
  const page = await openAdheart();
  const dialogs: string[] = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  const box = page.getByPlaceholder('搜索域名、标题、文案、价格、广告ID');
  await box.fill('alert');
  await loaded(page, 'page=1&pageSize=12&sort=priority&tab=all&q=alert', () => box.press('Enter'));
  await expect.poll(() => products(page).count()).toBeGreaterThan(0);
  const text = await page.locator('[data-grid="adheart"]').textContent();
  expect(text).toMatch(/<script>alert\("xss"\)<\/script>|<img src=x onerror=alert\(1\)>|<svg\/onload=|<b onmouseover=/);
  expect(await page.locator('[data-grid="adheart"]').locator('script, svg[onload], img[src="x"], b[onmouseover]').count()).toBe(0);
  expect(dialogs).toEqual([]);
});

for (const cols of [5, 8]) {
  test(`screenshot at ${cols} columns`, async () => {
    const page = await openAdheart();
    if (cols !== 5) await choose(page, '列数', `${cols} 列`);
    await page.mouse.move(0, 500);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForFunction(() => Array.from(document.images).filter((i) => i.closest('[data-product]') && i.getBoundingClientRect().top < innerHeight).every((i) => i.complete));
    await screenshot(page, `adheart-${cols}-columns`);
    const tops = await products(page).evaluateAll((els, n) => els.slice(0, n).map((e) => Math.round(e.getBoundingClientRect().top)), cols + 1);
    expect(tops.slice(0, cols).every((t) => t === tops[0])).toBe(true);
    expect(tops[cols]).toBeGreaterThan(tops[0]);
  });
}
