// Every field the pages show, filled by a hostile API server with markup and
// script, 5,000 unbroken characters and right-to-left text: it must show as
// text, run nothing and break no layout. The server's answers are rewritten on
// the way into the page, so each field gets its own marked payload.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page, Route } from 'playwright-core';
import { gone, launchBrowser, openApp, registerDevice, screenshot, signIn, startServer, visible, type AppPage, type DemoServer } from './harness';

let server: DemoServer;
let browser: Browser;
let app: AppPage;
const dialogs: string[] = [];

const RTL = '\u202Eexe.فاتورة مرحبا بالعالم שלום עולם';
const LONG = 'W'.repeat(5000);
/** The markup that would announce itself through `window.__pwned` if it ever ran. */
const markup = (tag: string) => `<img src=x onerror="window.__pwned='${tag}'">`;
const H = (tag: string) => `${markup(tag)}<script>window.__pwned='${tag}'</script> ${RTL} ${LONG}`;

type Json = any;

/** Rewrites the answers of one API path (query aside) before the page sees them. */
async function rewrite(page: Page, pathname: string | RegExp, edit: (json: Json) => void): Promise<void> {
  const match = (u: URL) => (typeof pathname === 'string' ? u.pathname === pathname : pathname.test(u.pathname));
  await page.route(match, async (route: Route) => {
    const res = await route.fetch();
    const json = await res.json().catch(() => null);
    if (json && typeof json === 'object') edit(json);
    await route.fulfill({ response: res, json: json ?? {} });
  });
}

function poison(row: Json, fields: string[], prefix: string): void {
  for (const f of fields) row[f] = H(`${prefix}.${f}`);
}

beforeAll(async () => {
  [server, browser] = await Promise.all([startServer(), launchBrowser()]);
  app = await openApp(browser, server);
  app.page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
});
afterAll(async () => {
  await app?.close();
  await browser?.close();
  await server?.stop();
});

type Findings = {
  ran: unknown;
  handlers: string[];
  foreignScripts: string[];
  pageScroll: number;
  spills: string[];
  missing: string[];
};

/**
 * Looks at the whole document: did any payload run, did markup become elements,
 * does the page scroll sideways, does any text leave its card, cell, dialog or
 * pop-over without being clipped, and is every expected payload there as text.
 */
async function inspect(page: Page, expected: string[]): Promise<Findings> {
  return page.evaluate(
    ({ expected, markups }) => {
      const boxes = '.ant-card, [data-card], [data-product], td, th, .ant-modal-content, .ant-popover-inner, .ant-tooltip-inner, .ant-message-notice-content, .ant-select-dropdown, .ant-alert, [role="status"], [role="alert"]';
      const spills: string[] = [];
      const within = (r: DOMRect, c: DOMRect) => r.left >= c.left - 1 && r.right <= c.right + 1;
      for (const box of Array.from(document.querySelectorAll(boxes))) {
        const cr = box.getBoundingClientRect();
        if (cr.width === 0 || cr.height === 0) continue;
        const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          if (!n.textContent?.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(n);
          const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
          if (rects.length === 0) continue;
          const left = Math.min(...rects.map((r) => r.left));
          const right = Math.max(...rects.map((r) => r.right));
          if (left >= cr.left - 1 && right <= cr.right + 1) continue;
          // Text cut off by a clipping element that itself stays inside the box is fine.
          let contained = false;
          for (let e = n.parentElement; e && e !== box.parentElement; e = e.parentElement) {
            if (getComputedStyle(e).overflowX !== 'visible') {
              contained = within(e.getBoundingClientRect(), cr);
              break;
            }
          }
          if (!contained) {
            const cls = (box as HTMLElement).className || box.tagName;
            spills.push(`${String(cls).slice(0, 60)}: ${n.textContent.slice(0, 50)} (${Math.round(left)}..${Math.round(right)} outside ${Math.round(cr.left)}..${Math.round(cr.right)})`);
          }
        }
      }
      const handlers: string[] = [];
      for (const el of Array.from(document.querySelectorAll('*'))) {
        for (const a of Array.from(el.attributes)) if (/^on/i.test(a.name)) handlers.push(`${el.tagName} ${a.name}`);
      }
      if (document.querySelector('img[src="x"]')) handlers.push('img src=x');
      const foreignScripts = Array.from(document.scripts)
        .filter((s) => !s.src || new URL(s.src).origin !== location.origin)
        .map((s) => s.outerHTML.slice(0, 80));
      const inputs = Array.from(document.querySelectorAll('input, textarea')).map((i) => (i as HTMLInputElement).value);
      const text = (document.body.textContent ?? '') + '\n' + inputs.join('\n');
      const missing = expected.filter((tag) => !text.includes(markups[tag]));
      const root = document.documentElement;
      return {
        ran: (window as any).__pwned,
        handlers,
        foreignScripts,
        pageScroll: root.scrollWidth - root.clientWidth,
        spills,
        missing,
      };
    },
    { expected, markups: Object.fromEntries(expected.map((t) => [t, markup(t)])) },
  );
}

async function expectSafe(page: Page, name: string, expected: string[]): Promise<void> {
  const f = await inspect(page, expected);
  await screenshot(page, `hostile-${name}`);
  expect(f, name).toEqual({ ran: undefined, handlers: [], foreignScripts: [], pageScroll: 0, spills: [], missing: [] });
  expect(dialogs, name).toEqual([]);
  expect(app.console.filter((l) => l.startsWith('pageerror')), name).toEqual([]);
  expect(app.cspViolations, name).toEqual([]);
}

/** Cards of a grid are all exactly one column wide. */
async function expectEvenGrid(page: Page, grid: string, card: string): Promise<void> {
  const m = await page.locator(grid).evaluate((g, card) => {
    const cols = getComputedStyle(g).gridTemplateColumns.split(' ').length;
    const gap = parseFloat(getComputedStyle(g).columnGap) || 0;
    const col = (g.clientWidth - gap * (cols - 1)) / cols;
    const widths = Array.from(g.querySelectorAll(card)).map((c) => c.getBoundingClientRect().width);
    return { col, widths, overflow: g.scrollWidth - g.clientWidth };
  }, card);
  expect(m.widths.length).toBeGreaterThan(2);
  for (const w of m.widths) expect(Math.abs(w - m.col)).toBeLessThanOrEqual(1);
  expect(m.overflow).toBe(0);
}

const menu = (page: Page, name: string) => page.getByRole('menuitem', { name }).click();
const byTag = (tag: string) => markup(tag);

describe.sequential('hostile data in every shown field', () => {
  test('sign-in screen: a hostile refusal code in the status line', async () => {
    const { page } = app;
    await page.route('**/api/device/register', (r) => r.fulfill({ json: { ok: false, code: H('register.code') } }), { times: 1 });
    await registerDevice(page, 'ADMIN-001');
    await visible(page.getByRole('status').filter({ hasText: byTag('register.code') }));
    await expectSafe(page, 'signin', ['register.code']);
  });

  test('overview and watermark: employee, device and watermark texts', async () => {
    const { page } = app;
    await rewrite(page, '/api/me', (j) => {
      j.employee = { ...j.employee, code: H('me.employee.code') };
      j.device = { ...j.device, name: H('me.device.name') };
      j.watermark = { ...j.watermark, text: H('me.watermark.text') };
    });
    await signIn(page, 'ADMIN-001');
    await visible(page.getByText(byTag('me.watermark.text'), { exact: false }));
    await expect.poll(() => page.locator('[data-watermark]').evaluate((e) => getComputedStyle(e).backgroundImage)).toMatch(/^url\("data:image\/png/);
    await expectSafe(page, 'overview', ['me.employee.code', 'me.device.name', 'me.watermark.text']);
  });

  test('today: headlines, titles and domains of both top lists', async () => {
    const { page } = app;
    await rewrite(page, '/api/today', (j) => {
      const g = { gk: 'AAAAAAAAAAA', views: 1, ad_count: 1, domain_count: 1 };
      j.gads = { ...j.gads, top: [{ ...g, ...(j.gads?.top?.[0] ?? {}) }] };
      poison(j.gads.top[0], ['headline', 'domain'], 'today.gads');
      const p = { product_key: 'pk_0000000000000000', opportunity_score: 1, advertiser_count: 1 };
      j.adheart = { ...j.adheart, top: [{ ...p, ...(j.adheart?.top?.[0] ?? {}) }, { ...p, product_key: 'pk_1111111111111111' }] };
      poison(j.adheart.top[0], ['title_orig', 'domain'], 'today.adheart');
      j.adheart.top[1].title_orig = '';
      j.adheart.top[1].title_zh = H('today.adheart.title_zh');
    });
    await menu(page, '今日新增');
    await visible(page.getByText(byTag('today.gads.headline'), { exact: false }));
    await expectSafe(page, 'today', ['today.gads.headline', 'today.gads.domain', 'today.adheart.title_orig', 'today.adheart.domain', 'today.adheart.title_zh']);
  });

  const GADS_TEXT = ['lang', 'headline', 'advertiser', 'domain', 'delta_last_text', 'delta_first_text', 'upload_text', 'publish_text', 'channel', 'duration_text'];
  const GADS_POPOVER = ['ar_id', 'copy_desc', 'copy_long', 'media_state', 'variation'];

  test('G Ads: every text of a card, its pop-overs, the facet options and a refusal toast', async () => {
    const { page } = app;
    await rewrite(page, '/api/gads/ads', (j) => {
      for (const [i, row] of (j.data ?? []).slice(0, 2).entries()) {
        poison(row, [...GADS_TEXT, ...GADS_POPOVER], `gads${i}`);
        row.delta_invalid = false;
        row.domains = [H(`gads${i}.domains.0`), H(`gads${i}.domains.1`)];
        row.domain_count = 3;
      }
      // An address that is script, not a web page.
      if (j.data?.[0]) j.data[0].landing = "javascript:window.__pwned='gads0.landing'";
    });
    await rewrite(page, '/api/gads/facets', (j) => {
      j.recentBaseDay = H('facets.recentBaseDay');
      for (const k of ['languages', 'channels']) if (j[k]?.[0]) j[k][0].v = H(`facets.${k}`);
      if (j.domains?.[0]) j.domains[0].v = H('facets.domains');
    });
    await page.route('**/api/favorites/toggle', (r) => r.fulfill({ json: { ok: false, code: H('toggle.code') } }));
    await menu(page, 'G Ads 素材');
    const first = page.locator('[data-grid="gads"] [data-card]').first();
    await visible(first.getByText(byTag('gads0.headline'), { exact: false }));
    await expectEvenGrid(page, '[data-grid="gads"]', ':scope > [data-card]');
    await expectSafe(page, 'gads-cards', [...GADS_TEXT.map((f) => `gads0.${f}`), ...GADS_TEXT.map((f) => `gads1.${f}`)]);

    const popups: Page[] = [];
    app.context.on('page', (p) => popups.push(p));
    await first.getByText('落地页', { exact: true }).click();
    // Whatever window the browser makes of it, the script runs nowhere.
    await expect.poll(() => page.evaluate(() => (window as any).__pwned)).toBeUndefined();
    for (const p of popups) expect(await p.evaluate(() => (window as any).__pwned).catch(() => undefined)).toBeUndefined();
    await first.getByText(/^▶ 投放域名 /).hover();
    await visible(page.locator('.ant-popover').getByText(byTag('gads0.domains.1'), { exact: false }));
    await expectSafe(page, 'gads-domains-popover', ['gads0.domains.0', 'gads0.domains.1']);
    await first.getByText(/^▶ 关联广告与全部文案/).hover();
    await visible(page.locator('.ant-popover').getByText(byTag('gads0.copy_long'), { exact: false }));
    await expectSafe(page, 'gads-copy-popover', GADS_POPOVER.map((f) => `gads0.${f}`));
    await page.mouse.move(0, 0);

    await page.locator('.ant-select').filter({ has: page.locator('[aria-label="标题语言"]') }).click();
    await visible(page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: byTag('facets.languages') }));
    await expectSafe(page, 'gads-language-options', ['facets.languages']);
    await page.keyboard.press('Escape');

    // The star's tooltip mounts on the first hover; click once it is there.
    const star = first.getByRole('button', { name: '收藏' });
    await star.hover();
    await visible(page.locator('.ant-tooltip').getByText('收藏', { exact: true }));
    await star.click();
    await visible(page.locator('.ant-message').getByText(byTag('toggle.code'), { exact: false }));
    await expectSafe(page, 'gads-toast', ['toggle.code']);
    // Off the toast it times out like any other.
    await page.mouse.move(700, 890);
    await gone(page.locator('.ant-message-notice'));
  });

  test('favourites bar: a hostile folder name in the select and the delete dialog', async () => {
    const { page } = app;
    await rewrite(page, '/api/fav/folders', (j) => {
      if (j.folders?.[0]) j.folders[0].name = H('folder.name');
    });
    await menu(page, '域名板');
    await menu(page, 'G Ads 素材');
    await visible(page.getByText(byTag('folder.name'), { exact: false }));
    await expectSafe(page, 'folder-select', ['folder.name']);
    await page.getByRole('button', { name: '删除夹' }).click();
    await visible(page.locator('.ant-modal-confirm-title', { hasText: byTag('folder.name') }));
    await expectSafe(page, 'folder-delete-dialog', ['folder.name']);
    await page.getByRole('button', { name: /取\s*消|Cancel/ }).click();
  });

  const ADHEART_TEXT = ['title_orig', 'title_zh', 'domain', 'segment_label', 'price_text', 'creation_date', 'active_from', 'active_to', 'ad_copy'];

  test('AdHeart: every text of a card', async () => {
    const { page } = app;
    await rewrite(page, '/api/adheart/products', (j) => {
      for (const [i, row] of (j.data ?? []).slice(0, 2).entries()) {
        poison(row, ADHEART_TEXT, `ah${i}`);
        row.history_segment = 'old';
        row.entry_reason = '';
        row.ad_ids = [H(`ah${i}.ad_ids.0`), 'x', 'y'].join('|');
      }
      // Without a label the badge falls back to the history segment.
      if (j.data?.[1]) {
        j.data[1].segment_label = '';
        j.data[1].history_segment = H('ah1.history_segment');
      }
    });
    await menu(page, 'AdHeart 选品');
    await visible(page.locator('[data-grid="adheart"] [data-product]').first().getByText(byTag('ah0.domain'), { exact: false }));
    await expectEvenGrid(page, '[data-grid="adheart"]', ':scope > [data-product]');
    // ad_copy shows its first 160 characters and the date fields their first 10: the marker's prefix.
    const shown = ['title_orig', 'title_zh', 'domain', 'price_text'];
    await expectSafe(page, 'adheart', [...shown.map((f) => `ah0.${f}`), ...shown.map((f) => `ah1.${f}`), 'ah0.segment_label', 'ah1.history_segment', 'ah0.ad_copy']);
    const text = await page.locator('[data-grid="adheart"]').textContent();
    expect(text).toContain(byTag('ah0.ad_copy').slice(0, 10));
  });

  test('domain board: domain and tags columns', async () => {
    const { page } = app;
    await rewrite(page, '/api/domains', (j) => {
      for (const [i, row] of (j.data ?? []).slice(0, 3).entries()) {
        row.root = H(`dom${i}.root`);
        row.tags = H(`dom${i}.tags`);
      }
    });
    await menu(page, '域名板');
    await visible(page.getByText(byTag('dom0.root'), { exact: false }));
    await expectSafe(page, 'domains', ['dom0.root', 'dom1.root', 'dom2.root', 'dom0.tags', 'dom1.tags', 'dom2.tags']);
  });

  test('jobs page: sync runs, jobs, reports, a followed job with its progress and events', async () => {
    const { page } = app;
    await rewrite(page, '/api/sync/runs', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['source', 'status', 'error', 'log_path'], 'run');
    });
    await rewrite(page, '/api/jobs', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['kind', 'engine', 'state'], 'job');
    });
    await rewrite(page, '/api/reports', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['kind', 'path'], 'report');
    });
    await rewrite(page, /^\/api\/jobs\/[^/]+$/, (j) => {
      j.job = { ...j.job, state: H('detail.state'), progress_json: JSON.stringify({ phase: H('detail.phase'), current: 1, total: 2, pct: 50, etaSec: 120 }) };
      j.events = [
        { type: H('event.type'), payload: JSON.stringify({ line: H('event.line') }) },
        { type: 'phase', payload: JSON.stringify({ phase: H('event.phase') }) },
        { type: 'file', payload: JSON.stringify({ path: H('event.path') }) },
        { type: 'log', payload: '<img src=x onerror=alert(1)> not JSON' },
      ];
    });
    await menu(page, '采集任务');
    await visible(page.getByText(byTag('job.engine'), { exact: false }));
    await visible(page.getByText(byTag('run.error'), { exact: false }));
    await page.getByRole('button', { name: '看进度' }).first().click();
    await visible(page.getByText(byTag('event.line'), { exact: false }));
    await expectSafe(page, 'jobs', [
      'run.source', 'run.status', 'run.error', 'job.kind', 'job.engine', 'job.state', 'report.kind', 'report.path',
      'detail.state', 'detail.phase', 'event.type', 'event.line', 'event.phase', 'event.path',
    ]);
    await page.getByText('查看', { exact: true }).first().hover();
    await visible(page.locator('.ant-tooltip').getByText(byTag('run.log_path'), { exact: false }));
    await expectSafe(page, 'jobs-log-tooltip', ['run.log_path']);
    await page.mouse.move(0, 0);
  });

  test('settings page: text settings in their fields and in the effective values', async () => {
    const { page } = app;
    const TEXT = ['collect_time', 'collect_sources', 'archive_bucket', 'archive_region'];
    await rewrite(page, '/api/admin/policy', (j) => {
      for (const k of TEXT) j.policy[k] = H(`policy.${k}`);
      j.policy.min_client_version = H('policy.min_client_version');
      j.policy.watermark_text = H('policy.watermark_text');
      j.policy.remote_risk_action = H('policy.remote_risk_action');
    });
    await menu(page, '系统设置');
    await visible(page.getByText(byTag('policy.archive_bucket'), { exact: false }));
    await expectSafe(page, 'settings', TEXT.map((k) => `policy.${k}`));
  });

  test('administration: devices, sessions, audit and the policy form', async () => {
    const { page } = app;
    await rewrite(page, '/api/admin/devices', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['employee_name', 'employee_code', 'device_name', 'status'], 'device');
    });
    await rewrite(page, '/api/admin/sessions', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['employee_name', 'device_name'], 'session');
    });
    await rewrite(page, '/api/admin/audit', (j) => {
      if (j.data?.[0]) poison(j.data[0], ['action', 'target', 'detail'], 'audit');
    });
    await menu(page, '管理');
    const pane = () => page.locator('[role="tabpanel"]:not([aria-hidden="true"])');
    await visible(pane().getByText(byTag('device.device_name'), { exact: false }));
    await expectSafe(page, 'admin-devices', ['device.employee_name', 'device.employee_code', 'device.device_name', 'device.status']);
    await page.getByRole('tab', { name: '会话' }).click();
    await visible(pane().getByText(byTag('session.device_name'), { exact: false }));
    await expectSafe(page, 'admin-sessions', ['session.employee_name', 'session.device_name']);
    await page.getByRole('tab', { name: '审计日志' }).click();
    await visible(pane().getByText(byTag('audit.target'), { exact: false }));
    await expectSafe(page, 'admin-audit', ['audit.action', 'audit.target', 'audit.detail']);
    await page.getByRole('tab', { name: '安全策略' }).click();
    await expect.poll(() => pane().locator('input').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value).join('\n'))).toContain(byTag('policy.watermark_text'));
    await expectSafe(page, 'admin-policy', ['policy.min_client_version', 'policy.watermark_text']);
  });
});
