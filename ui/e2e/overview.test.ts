// The overview and today pages show the server's own figures.
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, signIn, visible } from './harness';
import { pagePerTest } from './suite';

const e2e = pagePerTest();

/** The JSON of the next answer to GET `path`. */
function nextAnswer(page: Page, path: string): Promise<any> {
  return page
    .waitForResponse((r) => new URL(r.url()).pathname === path && r.request().method() === 'GET')
    .then((r) => r.json());
}

/** The shown value of the statistic titled `title`. */
function statistic(page: Page, title: string) {
  return page.locator('.ant-statistic').filter({ has: page.locator('.ant-statistic-title', { hasText: title }) }).first().locator('.ant-statistic-content');
}

const grouped = (n: number) => n.toLocaleString('en-US');

test('overview shows the stats, the signed-in employee and the watermark', async () => {
  const app = await e2e.open();
  const { page } = app;
  const stats = nextAnswer(page, '/api/stats');
  const me = nextAnswer(page, '/api/me');
  await signIn(page, 'OP-001');
  const [s, m] = await Promise.all([stats, me]);
  expect(s.ok).toBe(true);
  for (const [title, key] of [
    ['广告', 'ads'],
    ['域名', 'domains'],
    ['AR 主体', 'advertisers'],
    ['AR-域名', 'links'],
    ['任务', 'jobs'],
    ['待审批设备', 'devicesPending'],
  ] as const) {
    await expect.poll(() => statistic(page, title).textContent(), { message: title }).toBe(grouped(s[key]));
  }
  await expect.poll(() => statistic(page, '当前员工').textContent()).toBe('OP-001');
  await expect.poll(() => statistic(page, '当前设备').textContent()).toBe(m.device.name);
  await expect.poll(() => statistic(page, 'TPM 保护').textContent()).toBe(m.device.tpmBacked ? '是' : '否');
  await visible(page.getByText(`${m.watermark.text} · 透明度 ${m.watermark.opacity}`));
  await screenshot(page, 'overview-page');
});

test('today shows the latest sync counts and top lists', async () => {
  const app = await e2e.open();
  const { page } = app;
  await signIn(page, 'OP-002');
  const today = nextAnswer(page, '/api/today');
  await page.getByRole('menuitem', { name: '今日新增' }).click();
  const t = await today;
  expect(t.ok).toBe(true);
  await expect.poll(() => statistic(page, 'G Ads 新增卡片').textContent()).toBe(`${grouped(t.gads.newCards)}张`);
  await expect.poll(() => statistic(page, 'AdHeart 新增产品').textContent()).toBe(`${grouped(t.adheart.newProducts)}个`);
  await visible(page.getByText(`原始广告 ${t.gads.newAds} 条 · 上次同步`));
  const gadsCard = page.locator('.ant-card').filter({ hasText: 'G Ads 今日新增 Top 10（按播放量）' });
  const adheartCard = page.locator('.ant-card').filter({ hasText: 'AdHeart 今日新增 Top 10（按机会分）' });
  expect(t.gads.top.length).toBeGreaterThan(0);
  await expect.poll(() => gadsCard.locator('tbody tr.ant-table-row').count()).toBe(t.gads.top.length);
  await expect.poll(() => adheartCard.locator('tbody tr.ant-table-row').count()).toBe(t.adheart.top.length);
  const first = t.gads.top[0];
  await visible(gadsCard.getByText(`${first.ad_count} 条广告`));
  await screenshot(page, 'today-page');

  // "看视频" opens the watch page of the card in a new browsing context (answered here: no network).
  await page.context().route('https://www.youtube.com/**', (r) => r.fulfill({ contentType: 'text/html', body: '<p>watch</p>' }));
  const popup = page.context().waitForEvent('page');
  await gadsCard.getByText('看视频').first().click();
  const opened = await popup;
  expect(opened.url()).toContain(`watch?v=${first.gk}`);
  await opened.close();
});
