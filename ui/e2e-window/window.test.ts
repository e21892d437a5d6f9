// One employee's session in the real window, in order: sign-in with user
// verification, every page of the menu with the server's data, a favourite,
// an outside link, capture protection, a worker's lines, logout.
import { createPublicKey, verify } from 'node:crypto';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import {
  answerTo, apiSummary, bodyText, button, By, click, closeWindow, consoleLines, env, gone, input, installRecorder, invoke,
  menuItem, openWindow, readText, recordCount, screenshot, settled, signIn, signInReady, until_, visible, waitText, type WebDriver,
} from './harness';

const EMPLOYEE = 'ADMIN-001';
let driver: WebDriver;

beforeAll(async () => {
  driver = await openWindow();
});
afterEach(async (ctx) => {
  // What the window showed when a step failed.
  if (ctx.task.result?.state === 'fail' && driver) await screenshot(driver, `failed-${ctx.task.name}`).catch(() => {});
});
afterAll(async () => {
  await closeWindow(driver);
});

describe('signed out at start', () => {
  test('the window opens on the sign-in screen of the embedded UI, inside the shell', async () => {
    await visible(driver, By.xpath("//*[normalize-space(.)='vantor 内部情报系统 · 设备认证']"));
    expect(await driver.getCurrentUrl()).toBe('vantor://app/index.html');
    expect(await driver.getTitle()).toBe('vantor · 广告情报');
    expect(await driver.executeScript('return typeof window.__VANTOR__')).toBe('object');
    await signInReady(driver);
    const deviceName = await visible(driver, input('设备名'));
    await until_(driver, () => deviceName.getAttribute('value'), (v) => v === 'this-pc', 'device name field');
    // Started with VANTOR_API_BASE (as make run does for its server's port), the
    // address field offers that server, not the built-in 8710.
    const base = await visible(driver, input('服务器地址'));
    expect(await base.getAttribute('value')).toBe(env.apiBase);
    await installRecorder(driver);
    await screenshot(driver, '01-sign-in');
  });
});

describe('sign-in', () => {
  test('registration asks the authority to verify the user, then the device logs in', async () => {
    const polkitBefore = readText(env.polkitLog);
    const status = await signIn(driver, EMPLOYEE);
    expect(status).toMatch(/^已注册并自动批准（fp=[0-9a-f]{12}…）　→　直接点「2. Hello 登录」$/);
    const asked = readText(env.polkitLog).slice(polkitBefore.length).trim().split('\n');
    expect(asked).toEqual(['CheckAuthorization com.vantor.desktop.verify-user flags=1 subject=system-bus-name']);
    await screenshot(driver, '02-signed-in');
  });

  test('the server accepted every request signed by the shell\'s TPM key', async () => {
    // The device key lives in the suite's TPM simulator.
    const identity = await invoke(driver, 'identity_ensure');
    expect(identity.value?.backend).toBe('tpm');
    expect(identity.value?.key_name).toBe('vantor-device-p256');
    const key = createPublicKey(identity.value.pubkey_pem);
    expect(key.asymmetricKeyDetails?.namedCurve).toBe('prime256v1');
    // The session request went out signed and was accepted.
    const session = await answerTo(driver, '/api/auth/session', 'POST');
    expect(session.status).toBe(200);
    expect(session.body.ok).toBe(true);
    const signed = (await until_(driver, () => apiSummary(driver), (a) => a.some((r) => r.signed), 'no signed request')).filter((r) => r.signed);
    for (const r of signed) expect({ path: r.path, status: r.status, ok: r.ok }).toEqual({ path: r.path, status: 200, ok: true });

    // sign_message answers r‖s over SHA-256 that the registered public key verifies.
    const text = 'GET|/api/me|e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855|1|nonce-0001|dev';
    const sig = await invoke(driver, 'sign_message', { message: text });
    expect(sig.value).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(verify('sha256', Buffer.from(text), { key, dsaEncoding: 'ieee-p1363' }, Buffer.from(sig.value, 'base64url'))).toBe(true);
    // The server log has no refused signature.
    expect(readText(env.serverLog)).not.toMatch(/"msg":"[A-Z]+ \S+ 401 /);
  });

  test('capture protection is requested and its console line written', async () => {
    await until_(driver, () => consoleLines(driver), (l) => l.some((x) => x.startsWith('[vantor] 防截屏')), 'no capture-protection line');
    const lines = (await consoleLines(driver)).filter((x) => x.startsWith('[vantor] 防截屏'));
    // X11 offers no capture exclusion: the command fails and the page says so.
    expect(lines).toEqual(['[vantor] 防截屏未生效（浏览器模式或系统不支持）']);
    const direct = await invoke(driver, 'set_capture_protection', { enabled: true });
    expect(direct.error).toMatch(/^当前系统不支持防截屏（.+）$/);
  });
});

// What each page of the menu asks the server for, and how the page shows it.
type PageCase = { key: string; label: string; path: string; shows: (d: WebDriver, answer: any) => Promise<void> };
const grouped = (n: number) => Number(n).toLocaleString('en-US');
const texts = (d: WebDriver, css: string): Promise<string[]> =>
  d.executeScript('return Array.from(document.querySelectorAll(arguments[0])).map(function (e) { return e.innerText.trim(); })', css);
const statistic = (d: WebDriver, title: string): Promise<string> =>
  d.executeScript(
    `var want = arguments[0];
     var t = Array.from(document.querySelectorAll('.ant-statistic')).find(function (s) { var h = s.querySelector('.ant-statistic-title'); return h && h.innerText.trim() === want; });
     return t ? t.querySelector('.ant-statistic-content').innerText.trim() : null;`,
    title,
  );
const rows = (d: WebDriver) => texts(d, '.ant-table-tbody tr.ant-table-row');

const PAGES: PageCase[] = [
  {
    key: 'today', label: '今日新增', path: '/api/today',
    shows: async (d, a) => {
      await waitText(d, `原始广告 ${a.gads.newAds} 条 · 上次同步`);
    },
  },
  {
    key: 'overview', label: '概览', path: '/api/stats',
    shows: async (d, a) => {
      for (const [title, key] of [['广告', 'ads'], ['域名', 'domains'], ['AR 主体', 'advertisers'], ['任务', 'jobs']] as const)
        await until_(d, () => statistic(d, title), (v) => v === grouped(a[key]), `statistic ${title}`);
      await until_(d, () => statistic(d, '当前员工'), (v) => v === EMPLOYEE, 'statistic 当前员工');
      // The device registered with its TPM key.
      await until_(d, () => statistic(d, 'TPM 保护'), (v) => v === '是', 'statistic TPM 保护');
    },
  },
  {
    key: 'gads', label: 'G Ads 素材', path: '/api/gads/ads?page=1&',
    shows: async (d, a) => {
      expect(a.data.length).toBeGreaterThan(0);
      await waitText(d, `共 ${a.total} 张卡片`);
      // The cards can be in place before their text is: wait for the text itself.
      const advertiser: string = a.data[0].advertiser ?? '';
      await until_(d, () => texts(d, '[data-grid="gads"] [data-card]'), (c) => c.length === a.data.length && c[0].includes(advertiser), 'G Ads cards, the first with its advertiser');
    },
  },
  {
    key: 'adheart', label: 'AdHeart 选品', path: '/api/adheart/products?page=1&',
    shows: async (d, a) => {
      expect(a.data.length).toBeGreaterThan(0);
      await waitText(d, `共 ${a.total} 个产品`);
      await until_(d, () => texts(d, '[data-grid="adheart"] [data-product]'), (c) => c.length === a.data.length, 'AdHeart products');
    },
  },
  {
    key: 'domains', label: '域名板', path: '/api/domains',
    shows: async (d, a) => {
      const roots = JSON.stringify(a.data.map((x: any) => x.root).sort());
      await until_(d, () => rows(d), (r) => JSON.stringify(r.map((x) => x.split(/\s/)[0]).sort()) === roots, 'domain rows of the answer');
    },
  },
  {
    key: 'jobs', label: '采集任务', path: '/api/jobs',
    shows: async (d, a) => {
      await waitText(d, '每日同步（自动采集 → 入库）');
      expect(a.data.length).toBeGreaterThan(0);
      await until_(d, () => rows(d), (r) => r.some((x) => x.includes(a.data[0].engine) && x.includes(a.data[0].state)), 'the newest job');
    },
  },
  {
    key: 'settings', label: '系统设置', path: '/api/admin/policy',
    shows: async (d, a) => {
      const value = (): Promise<string | null> =>
        d.executeScript(
          `var item = Array.from(document.querySelectorAll('.ant-form-item')).find(function (f) { return Array.from(f.querySelectorAll('label, .ant-form-item-label *')).some(function (l) { return l.innerText.trim() === 'G Ads 并发'; }); });
           var i = item && item.querySelector('input'); return i ? i.value : null;`,
        );
      await until_(d, value, (v) => v === String(a.policy.collect_gads_concurrency), 'field G Ads 并发');
    },
  },
  {
    key: 'admin', label: '管理', path: '/api/admin/devices',
    shows: async (d, a) => {
      const dev = a.data.find((x: any) => x.employee_code === EMPLOYEE && x.device_name === 'this-pc');
      expect(dev, 'our own device is listed').toBeDefined();
      await until_(d, () => rows(d), (r) => r.some((x) => x.includes(`(${EMPLOYEE})`) && x.includes('this-pc')), 'our device row');
    },
  },
];

describe('every page of the menu', () => {
  test.each(PAGES.map((p, i) => ({ ...p, n: i + 3 })))('$label shows the server\'s data', async (page) => {
    const n = page.n;
    const before = (await recordCount(driver));
    await click(driver, menuItem(page.label));
    await until_(driver, () => driver.executeScript(`return (document.querySelector('.ant-menu-item-selected') || {}).innerText`), (t) => t === page.label, 'selected menu item');
    const answer = await answerTo(driver, page.path, 'GET', before);
    expect(answer.status).toBe(200);
    expect(answer.body.ok).toBe(true);
    await page.shows(driver, answer.body);
    await settled(driver);
    await screenshot(driver, `${String(n).padStart(2, '0')}-${page.key}`);
  });
});

/** Waits until the G Ads grid shows exactly the cards of `list`, in its order; returns their keys. */
async function gridShows(list: { data: any[] }): Promise<string[]> {
  const keys = list.data.map((c) => String(c.gk ?? c.id ?? ''));
  await until_(driver, () => driver.executeScript('return Array.from(document.querySelectorAll("[data-grid=gads] [data-card]")).map(function (e) { return e.getAttribute("data-card"); })'), (k: string[]) => JSON.stringify(k) === JSON.stringify(keys), 'the grid of the answer');
  return keys;
}

describe('on the G Ads page', () => {
  test('a favourite toggles on the server and stays after coming back', async () => {
    let before = (await recordCount(driver));
    await click(driver, menuItem('G Ads 素材'));
    const list = (await answerTo(driver, '/api/gads/ads?page=1&', 'GET', before)).body;
    const target = list.data.find((c: any) => c.is_favorite !== true);
    expect(target).toBeDefined();
    const key = (await gridShows(list))[list.data.indexOf(target)];
    const star = By.css(`[data-card="${key}"] [role="button"][aria-label="收藏"]`);
    before = (await recordCount(driver));
    // The star's tooltip is built on the first hover, which replaces the star's
    // element; a click in the same instant as that hover is lost. Point first,
    // as a user does, and click once the tooltip shows.
    await driver.actions().move({ origin: await visible(driver, star) }).perform();
    await visible(driver, By.xpath("//*[contains(@class,'ant-tooltip') and not(contains(@class,'ant-tooltip-hidden'))]//*[normalize-space(.)='收藏']"));
    await click(driver, star);
    const toggled = await answerTo(driver, '/api/favorites/toggle', 'POST', before);
    expect(toggled.body).toMatchObject({ ok: true, fav: true });
    await visible(driver, By.css(`[data-card="${key}"] [role="button"][aria-label="取消收藏"]`));
    await waitText(driver, '已收藏');
    await screenshot(driver, '11-gads-favourite');

    await click(driver, menuItem('域名板'));
    await visible(driver, By.css('.ant-table-tbody tr.ant-table-row'));
    before = (await recordCount(driver));
    await click(driver, menuItem('G Ads 素材'));
    const again = (await answerTo(driver, '/api/gads/ads?page=1&', 'GET', before)).body;
    expect(again.data.find((c: any) => c.id === target.id)?.is_favorite).toBe(true);
    await visible(driver, By.css(`[data-card="${key}"] [role="button"][aria-label="取消收藏"]`));
  });

  test('export saves where the save dialog says and tells where', async () => {
    // The suite answers the dialog through VANTOR_SAVE_AS (honoured by automation builds only).
    const target = env.saveAs;
    await click(driver, menuItem('G Ads 素材'));
    await click(driver, button('导出'));
    await waitText(driver, `已导出到 ${target}`);
    const saved = JSON.parse(readText(target));
    expect(saved.ok).toBe(true);
    expect(Array.isArray(saved.folders)).toBe(true);
    // The favourite of the test before is in it.
    expect(JSON.stringify(saved.folders)).toContain('"gads"');
    // The notice sits over the menu until it goes.
    await gone(driver, By.xpath("//*[contains(@class,'ant-message-notice')][contains(., '已导出到')]"));
  });

  test('an outside link goes to xdg-open exactly as the card has it', async () => {
    const before = (await recordCount(driver));
    await click(driver, menuItem('域名板'));
    await visible(driver, By.css('.ant-table-tbody tr.ant-table-row'));
    await click(driver, menuItem('G Ads 素材'));
    const list = (await answerTo(driver, '/api/gads/ads?page=1&', 'GET', before)).body;
    const index = list.data.findIndex((c: any) => typeof c.landing === 'string' && c.landing.trim() !== '');
    expect(index).toBeGreaterThanOrEqual(0);
    const card = list.data[index];
    const key = (await gridShows(list))[index];
    const logged = readText(env.xdgLog).length;
    await click(driver, By.xpath(`//*[@data-card="${key}"]//button[normalize-space(.)='落地页']`));
    const calls = await until_(driver, async () => readText(env.xdgLog).slice(logged), (t) => t.endsWith('\n'), 'xdg-open was not called');
    // One call, one argument: the address, trimmed by the page and otherwise untouched.
    expect(calls).toBe(card.landing.trim() + '\0\n');
    expect(await bodyText(driver)).not.toContain('浏览器打开失败，链接已复制到剪贴板');
  });
});

describe('the bridge', () => {
  test('a worker started through the bridge streams its lines to a page listener', async () => {
    const seen: { lines: { line: string; stream: string }[]; pid: number } = await driver.executeAsyncScript(`
      var done = arguments[arguments.length - 1];
      var V = window.__VANTOR__, lines = [], pid = 0;
      var stop = V.listen('vantor://runner', function (p) {
        lines.push(p);
        // The two streams have a reader each: their lines interleave in any order.
        var outs = lines.filter(function (l) { return l.stream === 'out'; }).length;
        if (outs === 5 && lines.some(function (l) { return l.line === 'flood-done'; })) { stop(); done({ lines: lines, pid: pid }); }
      });
      V.invoke('sidecar_start', { name: 'worker', apiBase: 'fixture:flood:5:16' }).then(
        function (p) { pid = p; },
        function (e) { stop(); done({ lines: [{ line: String(e), stream: 'start-error' }], pid: 0 }); });`);
    expect(seen.pid).toBeGreaterThan(0);
    expect(seen.lines.filter((l) => l.stream === 'out').map((l) => l.line)).toEqual(
      [0, 1, 2, 3, 4].map((i) => (String(i).padStart(10, '0') + 'x'.repeat(16)).slice(0, 16)),
    );
    expect(seen.lines.filter((l) => l.stream !== 'out')).toEqual([{ line: 'flood-done', stream: 'err' }]);
  });
});

describe('memory', () => {
  test('what the page let go of is collected once the window has been quiet', async () => {
    // Objects that outlived a collection are old: the engine's own small
    // collections pass them by, and it makes a full one only some time after
    // the page allocated, which a quiet page does not.
    const probe = (body: string) => driver.executeScript(`var probe = window.__memoryProbe; ${body}`);
    await driver.executeScript(`
      var probe = window.__memoryProbe = { held: { first: [], second: [] }, collected: { first: 0, second: 0 }, young: 0 };
      probe.registry = new FinalizationRegistry(function (set) { probe.collected[set]++; });
      probe.canaries = new FinalizationRegistry(function () { probe.young++; });
      ['first', 'second'].forEach(function (set) {
        for (var i = 0; i < 200; i++) { var o = { payload: new Array(64).fill(i) }; probe.held[set].push(o); probe.registry.register(o, set); }
      });`);
    const allocate = 'for (var i = 0; i < 2000; i++) probe.canaries.register({ garbage: new Array(256).fill(i) }, i); return probe.young;';
    await until_(driver, () => probe(allocate), (n) => n > 0, 'a collection the held objects outlived');
    // The full collection that allocation brings on, by the engine's own timer.
    await probe('probe.held.first = null;');
    await until_(driver, () => probe('return probe.collected.first;'), (n) => n > 0, 'the engine collecting after allocation', 60_000);
    await probe('probe.held.second = null;');
    // Activity the shell sees, as a page change's calls are; then nothing.
    expect((await invoke(driver, 'identity_ensure')).error).toBeUndefined();
    await until_(driver, () => probe('return probe.collected.second;'), (n) => n > 0, 'the dropped objects collected', 10_000);
  });
});

describe('logout', () => {
  test('"退出" returns to the sign-in screen with the reason', async () => {
    await click(driver, button('退出'));
    await waitText(driver, '会话已失效（MANUAL_LOGOUT），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。');
    await visible(driver, button('1. 注册本机设备'));
    await gone(driver, button('退出'));
    expect(await driver.executeScript('return sessionStorage.getItem("vantor.session")')).toBeNull();
    await screenshot(driver, '12-signed-out');
  });
});
