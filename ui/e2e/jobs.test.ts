// Collection jobs and the daily sync against the demo server's engines.
import { expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, screenshot, signIn, visible } from './harness';
import { pagePerTest } from './suite';

// Engines at a brisk pace so a job finishes within the test.
const e2e = pagePerTest({ env: { VANTOR_JOB_SPEED: '40' } });

const card = (page: Page, title: string | RegExp) => page.locator('.ant-card').filter({ has: page.locator('.ant-card-head-title', { hasText: title }) });

async function openJobs(page: Page) {
  await page.getByRole('menuitem', { name: '采集任务' }).click();
  await visible(page.getByText('每日同步（自动采集 → 入库）'));
}

const escape = (t: string) => t.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function reportCount(page: Page): Promise<number> {
  const title = (await page.locator('.ant-card-head-title', { hasText: '产物 / 报告' }).textContent()) ?? '';
  return Number(/（(\d+)）/.exec(title)?.[1] ?? NaN);
}

test('queue a job and follow it to succeeded while the reports reload', async () => {
  const app = await e2e.open();
  const { page } = app;
  await signIn(page, 'OP-001');
  const reportsLoaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/reports');
  await openJobs(page);
  const reports = await (await reportsLoaded).json();
  await visible(page.getByText('左侧点「看进度」'));
  // The title counts the answer's reports once the page has painted it.
  await expect.poll(() => reportCount(page)).toBe(reports.data.length);
  const before = await reportCount(page);

  const form = card(page, '发起采集任务');
  await form.getByPlaceholder('200').fill('5');
  await form.locator('input').nth(2).fill('e2e-shop.example.com');
  const queued = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/jobs' && r.request().method() === 'POST');
  await form.getByRole('button', { name: '入队' }).click();
  const answer = await (await queued).json();
  expect(answer.ok, JSON.stringify(answer)).toBe(true);
  await visible(page.getByText(`任务已入队 ${answer.jobId}`));
  // The new job is listed and followed.
  await visible(page.locator('tr', { hasText: String(answer.jobId).slice(0, 20) }));
  const progress = card(page, '任务进度');
  await visible(progress.locator('.ant-timeline-item').first(), 30_000);
  await screenshot(page, 'jobs-running');

  await visible(progress.locator('.ant-card-extra').getByText('succeeded'), 60_000);
  const detail = await page
    .waitForResponse((r) => new URL(r.url()).pathname === `/api/jobs/${answer.jobId}`)
    .then((r) => r.json());
  const p = JSON.parse(detail.job.progress_json ?? '{}');
  await expect
    .poll(() => progress.getByTestId('progress-line').textContent())
    .toMatch(new RegExp(`^${escape(String(p.phase ?? '-'))} · ${p.current ?? 0}/${p.total ?? 0} · `));
  await expect.poll(() => reportCount(page), { timeout: 15_000 }).toBeGreaterThan(before);
  await expect
    .poll(() => page.locator('tr', { hasText: String(answer.jobId).slice(0, 20) }).locator('.ant-tag').last().textContent(), { timeout: 15_000 })
    .toBe('succeeded');
  await screenshot(page, 'jobs-succeeded');
});

test('a sync started by ADMIN-001 shows in the runs; others are refused', async () => {
  const app = await e2e.open();
  const { page } = app;
  await signIn(page, 'ADMIN-001');
  const runsLoaded = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/sync/runs');
  await openJobs(page);
  const runs = await (await runsLoaded).json();
  const rows = page.locator('.ant-card', { hasText: '每日同步（自动采集 → 入库）' }).locator('tbody tr.ant-table-row');
  await expect.poll(() => rows.count()).toBe(Math.min(6, runs.data.length));
  const newestBefore = runs.data[0]?.id;

  const started = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/sync/run');
  await page.getByRole('button', { name: '只跑 gads' }).click();
  const ans = await (await started).json();
  expect(ans.ok, JSON.stringify(ans)).toBe(true);
  await visible(page.getByText(`已启动（pid ${ans.pid}），日志在 logs/daily-*.log`));
  // The reload three seconds later lists the new run first.
  const firstRow = rows.first();
  await expect
    .poll(async () => (await firstRow.getAttribute('data-row-key')) !== String(newestBefore), { timeout: 20_000 })
    .toBe(true);
  expect(await firstRow.locator('td').first().textContent()).toBe('gads');
  await screenshot(page, 'jobs-sync-admin');
  // Source and state tags ("succeeded" included) keep their word on one line.
  const tagLines = await rows.locator('.ant-tag').evaluateAll((tags) =>
    tags.map((t) => {
      const range = document.createRange();
      range.selectNodeContents(t.querySelector('span') ?? t);
      return `${t.textContent}: ${Array.from(range.getClientRects()).filter((r) => r.width > 0).length} line(s)`;
    }),
  );
  expect(tagLines.length).toBe(2 * (await rows.count()));
  expect(tagLines).toEqual(tagLines.map((l) => l.replace(/\d+ line\(s\)$/, '1 line(s)')));

  const other = await openApp(e2e.browser, e2e.server);
  try {
    await signIn(other.page, 'OP-002');
    await openJobs(other.page);
    const refused = other.page.waitForResponse((r) => new URL(r.url()).pathname === '/api/sync/run');
    await other.page.getByRole('button', { name: '立即采集 + 入库' }).click();
    const r = await (await refused).json();
    expect(r.ok).toBe(false);
    await visible(other.page.locator('.ant-message').getByText(r.code ?? '启动失败（需要管理员）'));
    expect(other.cspViolations).toEqual([]);
  } finally {
    await other.close();
  }
});
