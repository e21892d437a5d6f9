// Favourites: star, folders, favourites-only, export and import, against the demo server.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openApp, screenshot, signIn, startServer, visible, type AppPage, type DemoServer } from './harness';

let server: DemoServer;
let browser: Browser;
let app: AppPage;
const requests: { method: string; path: string; query: string; body: string | null }[] = [];

beforeAll(async () => {
  [server, browser] = await Promise.all([startServer(), launchBrowser()]);
  app = await openApp(browser, server, { viewport: { width: 1600, height: 1000 } });
  app.page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) requests.push({ method: r.method(), path: u.pathname, query: u.search.slice(1), body: r.postData() });
  });
  await signIn(app.page, 'OP-002');
});
afterAll(async () => {
  await app?.close();
  await browser?.close();
  await server?.stop();
});

const toast = (page: Page, text: string) => visible(page.locator('.ant-message-notice').filter({ hasText: text }));
const folderSelect = (page: Page) => page.locator('.ant-select').filter({ has: page.locator('[aria-label="选择当前收藏夹"]') });
const cards = (page: Page) => page.locator('[data-grid="gads"] [data-card]');
const dialogOk = (page: Page) => page.locator('.ant-modal-confirm .ant-btn-primary');

async function chooseFolder(page: Page, name: string): Promise<void> {
  await folderSelect(page).click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: new RegExp(`^${name}（\\d+）$`) }).click();
}

async function newFolder(page: Page, name: string): Promise<void> {
  await page.locator('button').filter({ hasText: /^\+ 新建收藏夹$/ }).click();
  await page.getByPlaceholder('收藏夹名字，例如「重点跟」').fill(name);
  await dialogOk(page).click();
  await expect.poll(() => page.locator('.ant-modal-confirm').count()).toBe(0);
}

test('star, folders, favourites only, deleting folders', async () => {
  const { page } = app;
  await page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
  await visible(cards(page));
  await expect.poll(async () => (await folderSelect(page).textContent()) ?? '').toMatch(/（0）$/);
  const defaultName = (await folderSelect(page).textContent())!.replace(/（\d+）$/, '');

  // star the first card: it lands in the server's first folder
  const first = cards(page).first();
  const key = (await first.getAttribute('data-card'))!;
  await first.getByRole('button', { name: '收藏' }).click();
  await toast(page, '已收藏');
  await visible(first.getByText('★'));

  // a blank name is refused before anything is sent
  const posts = () => requests.filter((r) => r.method === 'POST' && r.path === '/api/fav/folders').length;
  await newFolder(page, '   ');
  await toast(page, '名字不能为空');
  expect(posts()).toBe(0);

  await newFolder(page, '重点跟');
  await toast(page, '已建「重点跟」');
  expect(posts()).toBe(1);
  await expect.poll(() => folderSelect(page).textContent()).toBe('重点跟（0）');
  await newFolder(page, '重点跟');
  await toast(page, '同名收藏夹已存在');

  // favourites only, in the new (empty) folder
  await page.getByText('只看收藏', { exact: true }).first().click();
  await visible(page.getByText('当前筛选条件下没有广告'));
  await visible(page.locator('.ant-tag-gold').filter({ hasText: '只看收藏' }));
  expect(requests.filter((r) => r.path === '/api/gads/ads').at(-1)!.query).toMatch(/^page=1&pageSize=24&sort=default&favFolder=\d+$/);

  // the default folder holds the starred card only
  await chooseFolder(page, defaultName);
  await expect.poll(() => cards(page).count()).toBe(1);
  expect(await cards(page).first().getAttribute('data-card')).toBe(key);
  await visible(cards(page).first().getByText('★'));
  await screenshot(page, 'favourites-only');

  // delete the current folder: the first remaining becomes current, the list reloads
  await page.locator('button').filter({ hasText: /^删除夹$/ }).click();
  await visible(page.locator('.ant-modal-confirm-title').filter({ hasText: `删除收藏夹「${defaultName}」？` }));
  await visible(page.getByText('夹里的收藏会一起删掉，卡片本身不受影响。'));
  await dialogOk(page).click();
  await toast(page, '已删除');
  await expect.poll(() => folderSelect(page).textContent()).toBe('重点跟（0）');
  await visible(page.getByText('当前筛选条件下没有广告'));

  // the last folder stays
  await page.locator('button').filter({ hasText: /^删除夹$/ }).click();
  await dialogOk(page).click();
  await toast(page, '至少要保留一个收藏夹');
  await expect.poll(() => folderSelect(page).textContent()).toBe('重点跟（0）');
  expect(app.cspViolations).toEqual([]);
});

test('export downloads the server answer; importing a file without folders sends an empty array', async () => {
  const { page } = app;
  const answer = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/fav/export');
  const download = page.waitForEvent('download');
  await page.locator('button').filter({ hasText: /^导出$/ }).click();
  const [res, file] = await Promise.all([answer, download]);
  const served = await res.json();
  expect(served.ok).toBe(true);
  expect(file.suggestedFilename()).toBe(`vantor-favorites-${new Date().toISOString().slice(0, 10)}.json`);
  const text = readFileSync((await file.path())!, 'utf8');
  expect(text).toBe(JSON.stringify(served, null, 2));
  await toast(page, '已导出 JSON');

  const input = page.locator('input[type="file"][accept=".json,application/json"]');
  await input.setInputFiles({ name: 'old.json', mimeType: 'application/json', buffer: Buffer.from('{"version":1,"note":"no folders here"}') });
  await toast(page, '导入完成：0 个夹，0 条收藏');
  const sent = requests.filter((r) => r.path === '/api/fav/import');
  expect(sent.map((r) => JSON.parse(r.body!))).toEqual([{ folders: [] }]);
  expect(await input.inputValue()).toBe('');

  // the exported file comes back in: its folders are what is sent
  await input.setInputFiles({ name: 'back.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  await toast(page, '导入完成：');
  expect(JSON.parse(requests.filter((r) => r.path === '/api/fav/import').at(-1)!.body!)).toEqual({ folders: served.folders });

  await input.setInputFiles({ name: 'broken.json', mimeType: 'application/json', buffer: Buffer.from('{broken') });
  await toast(page, '导入失败：');
  expect(app.cspViolations).toEqual([]);
});
