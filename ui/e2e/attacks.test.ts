// Attacks on the demo server with requests the real client signed: captured in
// flight, then replayed or tampered with; and how the client reacts when the
// server ends its session.
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page, Request, Route } from 'playwright-core';
import { DEVSERVER_DIR, launchBrowser, openApp, signIn, startServer, visible, type AppPage, type DemoServer } from './harness';

let server: DemoServer;
let browser: Browser;

beforeAll(async () => {
  [server, browser] = await Promise.all([startServer(), launchBrowser()]);
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

const BANNER = (reason: string) => `会话已失效（${reason}），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。`;
const SIGNED = ['content-type', 'authorization', 'x-vdevice', 'x-vts', 'x-vnonce', 'x-vsig'] as const;

type Captured = { method: string; path: string; headers: Record<string, string>; body?: string };
type Answer = { status: number; body: any };

type SessionRecord = { employeeCode: string; deviceId: string; token: string; expiresAt: number };

async function sessionOf(page: Page): Promise<SessionRecord> {
  const text = await page.evaluate(() => sessionStorage.getItem('vantor.session'));
  if (!text) throw new Error('no session in tab storage');
  return JSON.parse(text);
}

function capturedOf(req: Request): Captured {
  const url = new URL(req.url());
  const all = req.headers();
  const headers: Record<string, string> = {};
  for (const h of SIGNED) if (all[h] !== undefined) headers[h] = all[h];
  return { method: req.method(), path: url.pathname + url.search, headers, body: req.postData() ?? undefined };
}

/** Runs `action` and hands back the first signed request to `pathname` it caused, once the server has answered it. */
async function capture(page: Page, pathname: string, action: () => Promise<unknown>): Promise<{ req: Captured; answer: any }> {
  const seen = page.waitForResponse((r) => new URL(r.url()).pathname === pathname && !!r.request().headers()['x-vsig']);
  await action();
  const res = await seen;
  return { req: capturedOf(res.request()), answer: await res.json() };
}

/** Sends a captured request again from outside the browser, changed by `edit`. */
async function resend(c: Captured, edit: (c: Captured) => Captured = (x) => x): Promise<Answer> {
  const e = edit({ ...c, headers: { ...c.headers } });
  const res = await fetch(server.base + e.path, { method: e.method, headers: e.headers, body: e.body });
  return { status: res.status, body: await res.json() };
}

function withHeaders(h: Record<string, string | undefined>) {
  return (c: Captured): Captured => {
    for (const [k, v] of Object.entries(h)) {
      if (v === undefined) delete c.headers[k];
      else c.headers[k] = v;
    }
    return c;
  };
}

/** The same signature with its first character changed: other bytes, same length. */
function flipped(sig: string): string {
  return (sig[0] === 'A' ? 'B' : 'A') + sig.slice(1);
}

/** Signs in and waits for the calls of the first screen (the root's and the overview's) to come back. */
async function signInSettled(app: AppPage, code: string): Promise<void> {
  await signIn(app.page, code);
  const count = (p: string) => app.apiAnswers.filter((r) => r.path === p).length;
  await expect.poll(() => [count('/api/me'), count('/api/stats')]).toEqual([2, 1]);
}

function openDb() {
  const require = createRequire(path.join(DEVSERVER_DIR, 'package.json'));
  const Database = require('better-sqlite3');
  return new Database(path.join(server.dataDir, 'vantor.db'));
}

function favouritesOf(employee: string): string[] {
  const db = openDb();
  try {
    const rows = db.prepare('SELECT i.target_id AS id FROM fav_items i JOIN fav_folders f ON f.id = i.folder_id WHERE f.employee_code = ?').all(employee);
    return rows.map((r: { id: string }) => r.id);
  } finally {
    db.close();
  }
}

function inDb(sql: string, ...args: unknown[]): void {
  const db = openDb();
  try {
    db.prepare(sql).run(...args);
  } finally {
    db.close();
  }
}

describe('captured requests of the real client, replayed and tampered with', () => {
  let a: AppPage;
  let b: AppPage;
  let list: Captured; // A's GET of the G Ads list, with its query
  let toggle: Captured; // A's POST of a favourite toggle, with its body
  let toggledId = '';
  let favsBefore = 0;
  let other: Captured; // B's own GET, signed by B's key
  let aSession: SessionRecord;
  let bSession: SessionRecord;

  beforeAll(async () => {
    [a, b] = await Promise.all([openApp(browser, server), openApp(browser, server)]);
    await Promise.all([signIn(a.page, 'OP-001'), signIn(b.page, 'OP-002')]);
    [aSession, bSession] = await Promise.all([sessionOf(a.page), sessionOf(b.page)]);
    expect(aSession.deviceId).not.toBe(bSession.deviceId);

    list = (await capture(a.page, '/api/gads/ads', () => a.page.getByRole('menuitem', { name: 'G Ads 素材' }).click())).req;
    expect(list.path).toBe('/api/gads/ads?page=1&pageSize=24&sort=default');
    const firstCard = a.page.locator('[data-grid="gads"] [data-card]').first();
    await visible(firstCard);
    toggledId = (await firstCard.getAttribute('data-card'))!;
    favsBefore = favouritesOf('OP-001').length;
    const t = await capture(a.page, '/api/favorites/toggle', () => firstCard.getByRole('button', { name: '收藏' }).click());
    toggle = t.req;
    expect(t.answer).toMatchObject({ ok: true, fav: true });
    expect(JSON.parse(toggle.body!)).toEqual({ targetType: 'gads', targetId: toggledId });

    other = (await capture(b.page, '/api/gads/ads', () => b.page.getByRole('menuitem', { name: 'G Ads 素材' }).click())).req;
  });
  afterAll(async () => {
    await a?.close();
    await b?.close();
  });

  test('every replay and tampering is refused with its code, and none takes effect', async () => {
    const now = Date.now();
    const secondCard = await a.page.locator('[data-grid="gads"] [data-card]').nth(1).getAttribute('data-card');
    const cases: [string, Captured, ((c: Captured) => Captured) | undefined, string][] = [
      ['GET replayed as it was', list, undefined, 'E_NONCE_REPLAY'],
      ['POST replayed as it was', toggle, undefined, 'E_NONCE_REPLAY'],
      ['fresh nonce under the old signature', list, withHeaders({ 'x-vnonce': crypto.randomUUID() }), 'E_BAD_SIG'],
      ['stale timestamp (6 minutes back)', list, withHeaders({ 'x-vts': String(now - 6 * 60_000) }), 'E_EXPIRED_TS'],
      ['future timestamp (6 minutes ahead)', list, withHeaders({ 'x-vts': String(now + 6 * 60_000) }), 'E_EXPIRED_TS'],
      ['timestamp moved by 1 ms', list, withHeaders({ 'x-vts': String(Number(list.headers['x-vts']) + 1) }), 'E_BAD_SIG'],
      ['wrong signature', list, withHeaders({ 'x-vsig': flipped(list.headers['x-vsig']) }), 'E_BAD_SIG'],
      ['signature of another device', list, withHeaders({ 'x-vsig': other.headers['x-vsig'] }), 'E_BAD_SIG'],
      ['token used by another device', other, withHeaders({ authorization: `Bearer ${aSession.token}` }), 'E_BAD_TOKEN'],
      ['own token under another device id', list, withHeaders({ 'x-vdevice': bSession.deviceId }), 'E_BAD_TOKEN'],
      ['body changed after signing', toggle, (c) => ({ ...c, body: JSON.stringify({ targetType: 'gads', targetId: secondCard }) }), 'E_BAD_SIG'],
      ['body dropped after signing', toggle, (c) => ({ ...c, body: undefined }), 'E_BAD_SIG'],
      ['query changed after signing', list, (c) => ({ ...c, path: c.path.replace('page=1', 'page=2') }), 'E_BAD_SIG'],
      ['query extended after signing', list, (c) => ({ ...c, path: c.path + '&pageSize=96' }), 'E_BAD_SIG'],
      ['path changed after signing', list, (c) => ({ ...c, path: '/api/stats' }), 'E_BAD_SIG'],
      ['signature headers stripped', list, withHeaders({ 'x-vsig': undefined, 'x-vnonce': undefined }), 'E_BAD_SIG'],
      ['no token', list, withHeaders({ authorization: undefined }), 'E_NO_TOKEN'],
    ];
    const got: [string, number, string][] = [];
    for (const [name, req, edit] of cases) {
      const ans = await resend(req, edit);
      got.push([name, ans.status, ans.body.code]);
      expect(ans.body.ok, name).toBe(false);
      expect(ans.body.data, name).toBeUndefined();
    }
    expect(got).toEqual(cases.map(([name, , , code]) => [name, 401, code]));

    // None of it changed anything: only the client's own toggle was stored.
    const favs = favouritesOf('OP-001');
    expect(favs.length).toBe(favsBefore + 1);
    expect(favs).toContain(toggledId);
    expect(favs).not.toContain(secondCard);
  });

  test('the client whose requests were attacked stays signed in and its next requests pass', async () => {
    const before = a.apiAnswers.length;
    await a.page.getByRole('menuitem', { name: '概览' }).click();
    await expect.poll(() => a.apiAnswers.slice(before).filter((r) => r.path === '/api/stats').length).toBe(1);
    expect(a.apiAnswers.slice(before).every((r) => r.ok === true), JSON.stringify(a.apiAnswers.slice(before))).toBe(true);
    await visible(a.page.getByRole('button', { name: '退出' }));
  });
});

describe('the client when the server refuses it', () => {
  type Attack = {
    name: string;
    code: string;
    /** Done after sign-in, before the next signed request. */
    arm: (app: AppPage, s: SessionRecord) => Promise<void>;
  };

  /** Rewrites the client's own next signed request to `/api/today` in flight. */
  const tamperToday = (edit: (route: Route) => Promise<void>) => async (app: AppPage) => {
    await app.page.route('**/api/today', edit, { times: 1 });
  };
  const replaceHeaders = (h: Record<string, string | null>) => (route: Route) => {
    const headers = { ...route.request().headers() };
    for (const [k, v] of Object.entries(h)) {
      if (v === null) delete headers[k];
      else headers[k] = v;
    }
    return route.continue({ headers });
  };

  const ending: Attack[] = [
    { name: 'token stripped in flight', code: 'E_NO_TOKEN', arm: tamperToday(replaceHeaders({ authorization: null })) },
    { name: 'malformed token', code: 'E_BAD_TOKEN', arm: tamperToday(replaceHeaders({ authorization: 'Bearer abc' })) },
    { name: 'token of no session', code: 'E_NO_SESSION', arm: tamperToday(replaceHeaders({ authorization: 'Bearer ' + 'Q'.repeat(43) })) },
    {
      name: 'query added after signing',
      code: 'E_BAD_SIG',
      arm: tamperToday((route) => route.continue({ url: route.request().url() + '?limit=1' })),
    },
    {
      name: 'session expired',
      code: 'E_EXPIRED',
      arm: async (_, s) => inDb('UPDATE sessions SET expires_at = ? WHERE device_id = ?', Date.now() - 1000, s.deviceId),
    },
    {
      name: 'heartbeat missed',
      code: 'E_HEARTBEAT_TIMEOUT',
      arm: async (_, s) => inDb('UPDATE sessions SET last_heartbeat = ? WHERE device_id = ?', Date.now() - 10 * 60_000, s.deviceId),
    },
    {
      name: 'session kicked by an administrator',
      code: 'E_REVOKED',
      arm: async (_, s) => inDb("UPDATE sessions SET revoked = 1, end_reason = 'kicked' WHERE device_id = ?", s.deviceId),
    },
    {
      name: 'device revoked',
      code: 'E_DEVICE_REVOKED',
      arm: async (_, s) => inDb("UPDATE devices SET status = 'revoked' WHERE id = ?", s.deviceId),
    },
  ];

  test.each(ending)('$name: $code drops the session and returns to sign-in', async ({ code, arm }) => {
    const app = await openApp(browser, server);
    const { page } = app;
    try {
      await signInSettled(app, 'OP-003');
      await arm(app, await sessionOf(page));
      await page.getByRole('menuitem', { name: '今日新增' }).click();
      await visible(page.getByText(BANNER(code)));
      await visible(page.getByRole('button', { name: '1. 注册本机设备' }));
      await expect.poll(() => page.evaluate(() => sessionStorage.getItem('vantor.session'))).toBeNull();
      expect(app.apiAnswers.filter((r) => r.path === '/api/today').map((r) => [r.status, r.code])).toEqual([[401, code]]);
      expect(app.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
      if (code === 'E_DEVICE_REVOKED') {
        // The same key registers to the same, still revoked device, and cannot open a session.
        await page.getByLabel('员工编号').fill('OP-003');
        await page.getByRole('button', { name: '1. 注册本机设备' }).click();
        await visible(page.getByRole('status').filter({ hasText: /^已注册，状态=revoked（fp=.{12}…）$/ }));
        await page.locator('.ant-btn-loading').first().waitFor({ state: 'detached' });
        await page.getByRole('button', { name: '2. Hello 登录' }).click();
        await visible(page.getByRole('status').filter({ hasText: '登录失败：E_DEVICE_REVOKED' }));
      }
    } finally {
      await app.close();
    }
  });

  test('after a refused signature every later request stays home: E_NOT_LOGGED_IN', async () => {
    const app = await openApp(browser, server);
    const { page } = app;
    try {
      await signIn(page, 'OP-004');
      await page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
      const card = page.locator('[data-grid="gads"] [data-card]').first();
      await visible(card);
      // The star's body is changed on the way: the server refuses the signature.
      await page.route('**/api/favorites/toggle', (route) => route.continue({ postData: '{"targetType":"gads","targetId":"someone-else"}' }), { times: 1 });
      await card.getByRole('button', { name: '收藏' }).click();
      await visible(page.locator('.ant-message').getByText('E_BAD_SIG'));
      await expect.poll(() => page.evaluate(() => sessionStorage.getItem('vantor.session'))).toBeNull();
      await expect.poll(() => card.getByRole('button', { name: '收藏' }).count()).toBe(1);
      // The next page's load signs nothing and sends nothing.
      const sent: string[] = [];
      page.on('request', (r) => {
        if (new URL(r.url()).pathname.startsWith('/api/')) sent.push(r.url());
      });
      await page.getByRole('menuitem', { name: '今日新增' }).click();
      await visible(page.getByText(BANNER('E_NOT_LOGGED_IN')));
      expect(sent).toEqual([]);
    } finally {
      await app.close();
    }
  });

  test('a replayed request is refused as E_NONCE_REPLAY; the page shows it and the session stays', async () => {
    const app = await openApp(browser, server);
    const { page } = app;
    try {
      await signInSettled(app, 'OP-005');
      // The client's request goes through, then the same bytes are sent a second time;
      // the page gets the second answer.
      await page.route(
        '**/api/stats',
        async (route) => {
          await route.fetch();
          await route.fulfill({ response: await route.fetch() });
        },
        { times: 1 },
      );
      await page.getByRole('menuitem', { name: '今日新增' }).click();
      await page.getByRole('menuitem', { name: '概览' }).click();
      await visible(page.getByText('/api/stats → E_NONCE_REPLAY'));
      expect(await page.evaluate(() => sessionStorage.getItem('vantor.session'))).not.toBeNull();
      await page.getByRole('button', { name: '重试' }).click();
      await expect.poll(() => page.getByText('有接口没取到数据：').count()).toBe(0);
      await visible(page.getByRole('button', { name: '退出' }));
    } finally {
      await app.close();
    }
  });

  test.each([
    ['six minutes slow', -6 * 60_000],
    ['six minutes fast', 6 * 60_000],
  ])('a client clock %s is refused as E_EXPIRED_TS; the page shows it and the session stays', async (_, skew) => {
    const app = await openApp(browser, server, { clock: true });
    const { page } = app;
    try {
      await signInSettled(app, 'OP-006');
      await page.clock.setSystemTime(Date.now() + skew);
      await page.getByRole('menuitem', { name: '今日新增' }).click();
      await page.getByRole('menuitem', { name: '概览' }).click();
      await visible(page.getByText('/api/me → E_EXPIRED_TS　|　/api/stats → E_EXPIRED_TS'));
      expect(await page.evaluate(() => sessionStorage.getItem('vantor.session'))).not.toBeNull();
      // With the clock right again the same session works.
      await page.clock.setSystemTime(Date.now());
      await page.getByRole('button', { name: '重试' }).click();
      await expect.poll(() => page.getByText('有接口没取到数据：').count()).toBe(0);
      await visible(page.getByRole('button', { name: '退出' }));
    } finally {
      await app.close();
    }
  });
});
