// G Ads materials in a real browser against the demo server.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { chooseOption, screenshot, visible, type AppPage } from './harness';
import { sharedApp } from './suite';

/** Every G Ads list query the page sent since the page was last opened, in order. */
const queries: string[] = [];
const shared = sharedApp({
  code: 'OP-001',
  viewport: { width: 1600, height: 1000 },
  watch: (page) =>
    page.on('request', (r) => {
      const u = new URL(r.url());
      if (u.pathname === '/api/gads/ads') queries.push(u.search.slice(1));
    }),
});

const choose = chooseOption;

/** Opens the G Ads page afresh (leaving it drops its state). */
async function openGads(): Promise<{ a: AppPage; queries: string[] }> {
  const { page } = shared.app;
  await page.getByRole('menuitem', { name: '域名板' }).click();
  await visible(page.locator('.ant-table'));
  queries.length = 0;
  await page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
  await visible(page.locator('[data-grid="gads"] [data-card]'));
  await page.evaluate(() => window.scrollTo(0, 0));
  return { a: shared.app, queries };
}

/** Runs `action` and waits until the list answer for `query` has been painted. */
async function loaded(page: Page, query: string, action: () => Promise<unknown>): Promise<void> {
  const answer = page.waitForResponse((r) => {
    const u = new URL(r.url());
    return u.pathname === '/api/gads/ads' && u.search.slice(1) === query;
  });
  await action();
  const body = await (await answer).json();
  await expect.poll(() => page.locator('.ant-btn-loading').count(), { timeout: 10_000 }).toBe(0);
  // The answer reaches the test before the page has painted it: wait for its cards in the grid.
  const keys = (body.data as { gk?: string; id?: string }[]).map((c) => String(c.gk ?? c.id ?? ''));
  await expect.poll(() => cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-card'))), { timeout: 10_000 }).toEqual(keys);
}

const cards = (page: Page) => page.locator('[data-grid="gads"] [data-card]');

describe('G Ads page', () => {
  test('filters and pages through the cards; the server sees the prefetch of the next page', async () => {
    const { a, queries } = await openGads();
    const { page } = a;
    await expect.poll(() => cards(page).count()).toBe(24);
    expect(queries[0]).toBe('page=1&pageSize=24&sort=default');
    await expect.poll(() => queries.includes('page=2&pageSize=24&sort=default'), { timeout: 10_000 }).toBe(true);
    const total = Number((await page.getByText(/^共 \d+ 张卡片$/).textContent())!.match(/\d+/)![0]);
    expect(total).toBeGreaterThan(400);

    // type filter: only video cards, page 1
    await page.locator('button').filter({ hasText: /^视频广告 \d+$/ }).click();
    await expect.poll(() => queries.at(-1)).toMatch(/^page=(1|2)&pageSize=24&type=video&sort=default$/);
    await expect.poll(async () => (await cards(page).locator('[data-tag="type"]').allTextContents()).every((t) => t === '视频广告')).toBe(true);

    // sort by views: the figures come in falling order
    await loaded(page, 'page=1&pageSize=24&type=video&sort=views_desc', () => choose(page, '排序', '播放量从高到低'));
    const views = await cards(page).evaluateAll((els) =>
      els.map((e) => {
        const row = Array.from(e.querySelectorAll('div')).find((d) => d.firstElementChild?.textContent === 'YouTube 播放量');
        return Number((row?.lastElementChild?.textContent ?? '').replace(/,/g, '')) || 0;
      }),
    );
    expect(views).toEqual([...views].sort((x, y) => y - x));
    const firstKeys = await cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-card')));

    // next page: other cards, and its own next page prefetched
    await loaded(page, 'page=2&pageSize=24&type=video&sort=views_desc', () => page.locator('.ant-pagination-item-2').click());
    await expect.poll(() => queries.includes('page=3&pageSize=24&type=video&sort=views_desc'), { timeout: 10_000 }).toBe(true);
    const secondKeys = await cards(page).evaluateAll((els) => els.map((e) => e.getAttribute('data-card')));
    expect(secondKeys.filter((k) => firstKeys.includes(k))).toEqual([]);

    // digits only in the views field, applied at each keystroke
    await page.getByPlaceholder('最低 YouTube 播放量').fill('1,0a00');
    expect(await page.getByPlaceholder('最低 YouTube 播放量').inputValue()).toBe('1000');
    await expect.poll(() => queries.at(-1)).toMatch(/^page=1&pageSize=24&type=video&minViews=1000&sort=views_desc$/);

    // reset: defaults again
    await page.locator('button').filter({ hasText: /^重置$/ }).click();
    await expect.poll(() => queries.at(-1)).toBe('page=1&pageSize=24&sort=default');
    expect(a.apiAnswers.filter((r) => r.path === '/api/gads/ads').every((r) => r.ok === true)).toBe(true);
  });

  test('the preview dialog starts on the poster and embeds the privacy-enhanced player', async () => {
    const { a } = await openGads();
    const { page } = a;
    await page.locator('button').filter({ hasText: /^视频广告 \d+$/ }).click();
    const playable = page.locator('[data-grid="gads"] [data-card] [aria-label="播放"]').first();
    await visible(playable);
    await playable.click();
    const dialog = page.locator('.ant-modal');
    await visible(dialog.getByText(/^video_id: /));
    const id = (await dialog.getByText(/^video_id: /).textContent())!.slice('video_id: '.length);
    expect(id).toMatch(/^[A-Za-z0-9_-]{11}$/);
    expect(await dialog.locator('iframe').count()).toBe(0);
    await screenshot(page, 'gads-preview-poster');
    await dialog.locator('button').filter({ hasText: '尝试内嵌播放' }).click();
    const src = await dialog.locator('iframe').getAttribute('src');
    expect(src).toBe(`https://www.youtube-nocookie.com/embed/${id}?autoplay=1&rel=0&modestbranding=1`);
    await visible(dialog.getByText('内嵌若显示「登入帐户以确认你不是机器人」', { exact: false }));
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.ant-modal').count()).toBe(0);
  });

  test('hostile headlines and copy show as plain text', async () => {
    const { a } = await openGads();
    const { page } = a;
    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.getByPlaceholder('搜索全部关联文案、域名、频道、AR / CR').fill('alert');
    await page.getByPlaceholder('搜索全部关联文案、域名、频道、AR / CR').press('Enter');
    await visible(page.getByText('<script>alert("xss")</script>限时五折').first());
    await visible(page.getByText('<img src=x onerror=alert(1)> Free Shipping').first());
    const grid = page.locator('[data-grid="gads"]');
    expect(await grid.locator('script, svg[onload], img[src="x"], b[onmouseover]').count()).toBe(0);
    // the copy pop-over shows the hostile description as text too
    await grid.getByText(/^▶ 关联广告与全部文案/).first().hover();
    await visible(page.locator('.ant-popover').getByText('描述：'));
    expect(await page.locator('.ant-popover script').count()).toBe(0);
    await screenshot(page, 'gads-hostile');
    expect(dialogs).toEqual([]);
  });

  for (const cols of [5, 8]) {
    test(`screenshot at ${cols} columns`, async () => {
      const { a } = await openGads();
      const { page } = a;
      if (cols !== 5) await choose(page, '列数', `${cols} 列`);
      await expect.poll(() => page.locator('.ant-select-dropdown:visible').count(), { timeout: 10_000 }).toBe(0);
      await page.mouse.move(0, 500);
      await page.evaluate(() => window.scrollTo(0, 0));
      // Card pictures are drawn into canvases once loaded; wait for those in view.
      await page.waitForFunction(() =>
        Array.from(document.querySelectorAll('[data-card] img, [data-card] canvas[data-picture]'))
          .filter((el) => el.getBoundingClientRect().top < innerHeight)
          .every((el) => (el instanceof HTMLImageElement ? el.complete : el.getAttribute('data-picture') === 'shown')),
      );
      await screenshot(page, `gads-${cols}-columns`);
      const widths = await cards(page).evaluateAll((els) => els.slice(0, 8).map((e) => Math.round(e.getBoundingClientRect().width)));
      const rowTops = await cards(page).evaluateAll((els, n) => els.slice(0, n).map((e) => Math.round(e.getBoundingClientRect().top)), cols + 1);
      // exactly `cols` cards in the first row, equal widths
      expect(rowTops.slice(0, cols).every((t) => t === rowTops[0])).toBe(true);
      expect(rowTops[cols]).toBeGreaterThan(rowTops[0]);
      expect(Math.max(...widths) - Math.min(...widths)).toBeLessThanOrEqual(1);
    });
  }
});
