// The Windows program's page against an API server elsewhere on the network,
// in a real Blink engine: the UI at the app origin (https), the engine
// arguments the host passes, the WebView2 bridge over a chrome.webview
// stand-in, and the demo server at an http:// address a department would
// use. A host name resolves to loopback only through the engine's resolver
// rules, so the engine treats it as any intranet name.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Request } from 'playwright-core';
import { registerDevice, screenshot, SIGNATURE_REFUSALS, startServer, visible, type DemoServer } from './harness';
import { APP_ORIGIN, ENGINE_ARGUMENTS, launchWindowsEngine, openWindowsApp, startForwardProxy, type ForwardProxy, type WindowsPage } from './webview2Page';

const API_HOST = 'vantor-api.test';
// A department's server by its private address, reached through the stand-in network.
const PRIVATE_ADDRESS = '10.1.2.3:8710';

let server: DemoServer;
let proxy: ForwardProxy;
let direct: Browser;
let proxied: Browser;

beforeAll(async () => {
  server = await startServer();
  proxy = await startForwardProxy(server.port, [PRIVATE_ADDRESS]);
  // The name resolves to loopback inside the engine (as an intranet name
  // resolves to a private address); the private address goes through the proxy.
  [direct, proxied] = await Promise.all([launchWindowsEngine(`MAP ${API_HOST} 127.0.0.1`), launchWindowsEngine('MAP * ~NOTFOUND', proxy.port)]);
});

afterAll(async () => {
  await Promise.all([direct?.close(), proxied?.close()]);
  await proxy?.stop();
  await server?.stop();
});

type Seen = { url: string; origin: string | null; failure: string | null; status: number | null; code?: string };

/** Every request the page sent to the host and port of `base` (over any scheme), with what came of it. */
function watchRequests(app: WindowsPage, base: string): Seen[] {
  const seen: Seen[] = [];
  const record = async (r: Request, failure: string | null) => {
    if (new URL(r.url()).host !== new URL(base).host) return;
    const response = failure ? null : await r.response().catch(() => null);
    const origin = (await r.headerValue('origin').catch(() => null)) ?? null;
    let code: string | undefined;
    if (response && new URL(r.url()).pathname.startsWith('/api/')) code = (await response.json().catch(() => ({})))?.code;
    seen.push({ url: r.url(), origin, failure, status: response?.status() ?? null, code });
  };
  app.page.on('requestfinished', (r) => void record(r, null));
  app.page.on('requestfailed', (r) => void record(r, r.failure()?.errorText ?? 'failed'));
  return seen;
}

/** Signs in on the sign-in screen with the server address typed in, as a user would. */
async function signInAt(app: WindowsPage, base: string, code: string): Promise<void> {
  const { page } = app;
  await page.getByLabel('服务器地址').fill(base);
  const status = await registerDevice(page, code);
  expect(status, app.console.join('\n')).toContain('已注册');
  await page.locator('.ant-btn-loading').first().waitFor({ state: 'detached' });
  await page.getByRole('button', { name: '2. Hello 登录' }).click();
  await visible(page.getByRole('button', { name: '退出' }), 30_000);
}

/** Card pictures drawn on the G Ads page (decoded and painted), polled until `want` or the deadline. */
async function picturesShown(app: WindowsPage, want: number): Promise<number> {
  const shown = app.page.locator('[data-grid="gads"] canvas[data-picture="shown"]');
  const deadline = Date.now() + 30_000;
  let n = 0;
  while (Date.now() < deadline) {
    n = await shown.count();
    if (n >= want) break;
    await app.page.waitForTimeout(100);
  }
  return n;
}

describe('Windows page conditions: API server elsewhere on the network', () => {
  test('the host passes engine arguments, and the page keeps its secure context', async () => {
    expect(ENGINE_ARGUMENTS.length).toBeGreaterThan(0);
    const app = await openWindowsApp(direct);
    try {
      const page = await app.page.evaluate(() => ({
        origin: location.origin,
        secure: isSecureContext,
        clipboard: typeof navigator.clipboard?.writeText,
        indexedDB: typeof indexedDB,
        shell: typeof (window as unknown as Record<string, unknown>).__VANTOR__,
      }));
      expect(page).toEqual({ origin: APP_ORIGIN, secure: true, clipboard: 'function', indexedDB: 'object', shell: 'object' });
    } finally {
      await app.close();
    }
  });

  const cases = [
    { name: 'intranet host name', base: () => `http://${API_HOST}:${server.port}`, code: 'OP-001', browser: () => direct },
    { name: 'private address', base: () => `http://${PRIVATE_ADDRESS}`, code: 'OP-002', browser: () => proxied },
    { name: 'loopback address', base: () => `http://127.0.0.1:${server.port}`, code: 'OP-003', browser: () => direct },
  ];
  for (const c of cases) {
    test(`${c.name}: sign-in, the G Ads list and its pictures`, async () => {
      const base = c.base();
      const app = await openWindowsApp(c.browser());
      const seen = watchRequests(app, base);
      try {
        await signInAt(app, base, c.code);
        await app.page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
        await visible(app.page.locator('[data-grid="gads"] [data-card]'), 30_000);
        await expect.poll(() => app.page.getByText(/^共 \d+ 张卡片$/).count(), { timeout: 30_000 }).toBe(1);
        const shown = await picturesShown(app, 6);
        await screenshot(app.page, `windows-gads-${c.name}`);
        const pictures = seen.filter((s) => new URL(s.url).pathname === '/img/proxy');
        expect(shown, `card pictures drawn; first picture requests:\n${JSON.stringify(pictures.slice(0, 3), null, 1)}\n${app.console.slice(-4).join('\n')}`).toBeGreaterThanOrEqual(6);

        // Every request reached the server over http, none was upgraded or
        // refused, and the server saw the app origin (the one its CORS allows).
        // (A picture the page let go of while it loaded is aborted, not refused.)
        const failed = seen.filter((s) => (s.failure && s.failure !== 'net::ERR_ABORTED') || (s.status ?? 0) >= 400);
        expect(failed).toEqual([]);
        expect(seen.filter((s) => !s.url.startsWith(base + '/'))).toEqual([]);
        const api = seen.filter((s) => new URL(s.url).pathname.startsWith('/api/'));
        expect(api.map((s) => new URL(s.url).pathname)).toEqual(expect.arrayContaining(['/api/device/register', '/api/auth/session', '/api/gads/ads']));
        expect(api.filter((s) => s.origin !== APP_ORIGIN)).toEqual([]);
        expect(pictures.length).toBeGreaterThan(0);
        // Signatures came from the shell's key through the bridge.
        expect(app.calls.map((x) => x.name)).toEqual(expect.arrayContaining(['identity_ensure', 'hello_verify', 'sign_message']));
        expect(api.filter((s) => s.code && SIGNATURE_REFUSALS.includes(s.code))).toEqual([]);
        expect(app.console.filter((l) => l.startsWith('pageerror') || /content[- ]security[- ]policy/i.test(l))).toEqual([]);
      } finally {
        await app.close();
      }
    });
  }
});
