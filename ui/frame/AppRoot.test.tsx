import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

vi.mock('../device', async (orig) => ({ ...(await orig<typeof import('../device')>()), signText: vi.fn(async () => 'S'.repeat(86)) }));

// The root is tested on its own: each page is a stub that shows its key.
const { stubPage } = vi.hoisted(() => ({
  stubPage: (key: string) => ({
    default: () => <div data-page={key}>{key}</div>,
  }),
}));
vi.mock('../pages/today', () => stubPage('today'));
// The overview stub can also raise a toast the way a page does (one that stays until closed).
vi.mock('../pages/overview', async () => {
  const { App } = await import('antd');
  return {
    default: () => {
      const { message } = App.useApp();
      return (
        <div data-page="overview" onClick={() => void message.success({ content: '已收藏', duration: 0 })}>
          overview
        </div>
      );
    },
  };
});
vi.mock('../pages/gads', () => stubPage('gads'));
vi.mock('../pages/adheart', () => stubPage('adheart'));
vi.mock('../pages/domains', () => stubPage('domains'));
vi.mock('../pages/jobs', () => stubPage('jobs'));
vi.mock('../pages/settings', () => stubPage('settings'));
vi.mock('../pages/admin', () => stubPage('admin'));

import { AppRoot, loadKit } from './AppRoot';
import { fakeServer, type Handler } from '../test/fakeServer';
import { announceSessionLost, dropSession, getSession, SESSION_KEY } from '../lib/sessionStore';
import { heartbeatRunning, stopHeartbeat } from '../session/heartbeat';
import { toastInNextPhase } from '../session/handover';

const T0 = Date.UTC(2026, 0, 5, 9, 0, 0);

function storeSession() {
  sessionStorage.setItem(
    SESSION_KEY,
    JSON.stringify({ employeeCode: 'OP-001', deviceId: 'dev-1', token: 'tok-1', expiresAt: T0 + 8 * 3600_000, role: 'operator' }),
  );
}

function serve(me: unknown, extra: Record<string, Handler> = {}) {
  return fakeServer({
    'GET /api/me': () => ({ json: me }),
    'POST /api/heartbeat': () => ({ json: { ok: true } }),
    'POST /api/auth/session': () => ({ json: { ok: true, token: 'tok-2', expiresAt: T0 + 9 * 3600_000, role: 'operator' } }),
    ...extra,
  });
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
// Renders, then lets the start-up requests answer and their state apply.
async function start() {
  render(<AppRoot />);
  await advance(0);
}
const locked = () => screen.queryByText('已锁屏') !== null;

// The kit's part is loaded on first use; in the program it is in the same
// file, here the test runner reads it from disk, which fake timers do not wait for.
beforeAll(async () => {
  await loadKit();
});

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  vi.spyOn(console, 'info').mockImplementation(() => {});
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('vantor.apiBase', 'http://api.test:8710');
});
afterEach(() => {
  cleanup();
  stopHeartbeat();
  dropSession();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('app root', () => {
  test('without a stored session it opens on the sign-in screen', () => {
    sessionStorage.setItem(SESSION_KEY, JSON.stringify({ token: 't', expiresAt: T0 - 1 }));
    serve({ ok: true });
    render(<AppRoot />);
    expect(screen.getByText('vantor 内部情报系统 · 设备认证')).toBeTruthy();
  });

  test('a stored session opens the layout with eight entries, overview current', async () => {
    storeSession();
    serve({ ok: true });
    await start();
    const items = Array.from(document.querySelectorAll('.ant-menu-item')).map((e) => e.textContent);
    expect(items).toEqual(['今日新增', '概览', 'G Ads 素材', 'AdHeart 选品', '域名板', '采集任务', '系统设置', '管理']);
    expect(document.querySelector('.ant-menu-item-selected')?.textContent).toBe('概览');
    const page = () => document.querySelector('[data-page]')?.textContent;
    expect(page()).toBe('overview');
    const wants: [string, string][] = [
      ['今日新增', 'today'],
      ['G Ads 素材', 'gads'],
      ['AdHeart 选品', 'adheart'],
      ['域名板', 'domains'],
      ['采集任务', 'jobs'],
      ['系统设置', 'settings'],
      ['管理', 'admin'],
    ];
    for (const [label, want] of wants) {
      fireEvent.click(screen.getByText(label));
      expect(page()).toBe(want);
      expect(document.querySelector('.ant-menu-item-selected')?.textContent).toBe(label);
    }
  });

  test.each([
    { idle: 120, quietMs: 119_000, line: '空闲超过 2 分钟，已自动锁定' },
    { idle: 45, quietMs: 1_799_000, line: '空闲超过 30 分钟，已自动锁定' },
  ])('an idle period of $idle s from /api/me locks with "$line"', async ({ idle, quietMs, line }) => {
    storeSession();
    const server = serve({ ok: true, policy: { idle_lock_sec: idle } });
    await start();
    await advance(quietMs);
    expect(locked()).toBe(false);
    await advance(2_000);
    expect(locked()).toBe(true);
    expect(screen.getByText(line)).toBeTruthy();
    expect(sessionStorage.getItem(SESSION_KEY)).toBeNull();
    expect(getSession()?.deviceId).toBe('dev-1');
    // No heartbeat while locked.
    const beats = server.seen.filter((s) => s.path === '/api/heartbeat').length;
    await advance(600_000);
    expect(server.seen.filter((s) => s.path === '/api/heartbeat').length).toBe(beats);
  });

  test('input restarts the idle timer', async () => {
    storeSession();
    serve({ ok: true, policy: { idle_lock_sec: 120 } });
    await start();
    await advance(100_000);
    fireEvent.keyDown(window);
    await advance(100_000);
    expect(locked()).toBe(false);
    await advance(21_000);
    expect(locked()).toBe(true);
  });

  test('unlocking opens a new session without reading /api/me again', async () => {
    storeSession();
    const server = serve({ ok: true, policy: { idle_lock_sec: 60 } });
    await start();
    await advance(61_000);
    expect(screen.getByText('当前设备：已注册', { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByText('解锁').closest('button')!);
    expect(screen.getByRole('alert').textContent).toBe('请输入员工编号');
    fireEvent.change(screen.getByPlaceholderText('输入本人员工编号，例如 OP-003'), { target: { value: ' OP-001 ' } });
    fireEvent.click(screen.getByText('解锁').closest('button')!);
    await advance(0);
    expect(locked()).toBe(false);
    expect(screen.getByText('退出')).toBeTruthy();
    const sess = server.seen.find((s) => s.path === '/api/auth/session')!;
    expect(sess.body).toMatchObject({ employeeCode: 'OP-001', deviceId: 'dev-1' });
    expect(JSON.parse(sessionStorage.getItem(SESSION_KEY)!).token).toBe('tok-2');
    expect(server.seen.filter((s) => s.path === '/api/me').length).toBe(1);
    // The heartbeat runs again.
    await advance(60_000);
    expect(server.seen.filter((s) => s.path === '/api/heartbeat').at(-1)?.headers.authorization).toBe('Bearer tok-2');
  });

  test.each([
    { answer: { status: 403, json: { ok: false, code: 'E_DEVICE_REVOKED' } }, text: '本设备已被管理员撤销，请重新注册设备' },
    { answer: { status: 400, json: { ok: false } }, text: '解锁失败：未知错误' },
  ])('a refused unlock stays locked: $text', async ({ answer, text }) => {
    storeSession();
    serve({ ok: true, policy: { idle_lock_sec: 60 } }, { 'POST /api/auth/session': () => answer });
    await start();
    await advance(61_000);
    fireEvent.change(screen.getByPlaceholderText('输入本人员工编号，例如 OP-003'), { target: { value: 'OP-009' } });
    fireEvent.click(screen.getByText('解锁').closest('button')!);
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(locked()).toBe(true);
  });

  test('an unreachable server keeps the lock', async () => {
    storeSession();
    serve({ ok: true, policy: { idle_lock_sec: 60 } }, { 'POST /api/auth/session': () => Promise.reject(new TypeError('Failed to fetch')) });
    await start();
    await advance(61_000);
    fireEvent.change(screen.getByPlaceholderText('输入本人员工编号，例如 OP-003'), { target: { value: 'OP-001' } });
    fireEvent.click(screen.getByText('解锁').closest('button')!);
    await advance(0);
    expect(screen.getByRole('alert').textContent).toBe('无法连接服务端：Failed to fetch。锁屏保持。');
  });

  test('"退出" shows the banner and leaves nothing to restore', async () => {
    storeSession();
    serve({ ok: true });
    await start();
    fireEvent.click(screen.getByText('退出'));
    expect(screen.getByText('会话已失效（MANUAL_LOGOUT），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。')).toBeTruthy();
    expect(sessionStorage.getItem(SESSION_KEY)).toBeNull();
    expect(getSession()).toBeNull();
  });

  test('a toast handed over to the sign-in screen shows there, above the banner and form', async () => {
    storeSession();
    serve({ ok: true });
    await start();
    toastInNextPhase('info', '已退出');
    fireEvent.click(screen.getByText('退出'));
    await vi.waitFor(async () => {
      await advance(10);
      expect(document.querySelector('.ant-message')?.textContent).toBe('已退出');
    });
    expect(screen.getByText('会话已失效（MANUAL_LOGOUT），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。')).toBeTruthy();
    expect(screen.getByText('1. 注册本机设备')).toBeTruthy();
  });

  test.each([
    { how: '退出', leave: async () => fireEvent.click(screen.getByText('退出')), shown: () => screen.getByRole('alert') },
    { how: 'the idle lock', leave: () => advance(61_000), shown: () => screen.getByText('已锁屏') },
  ])('toasts of the signed-in layout are gone after $how', async ({ leave, shown }) => {
    storeSession();
    serve({ ok: true, policy: { idle_lock_sec: 60 } });
    await start();
    fireEvent.click(document.querySelector('[data-page="overview"]')!);
    await advance(0);
    expect(document.querySelector('.ant-message')?.textContent).toBe('已收藏');
    await leave();
    await advance(0);
    expect(shown()).toBeTruthy();
    expect(document.body.textContent).not.toContain('已收藏');
    expect(document.querySelector('.ant-message-notice')).toBeNull();
  });

  test.each([
    {
      how: 'signing in',
      toast: '登录成功',
      stored: false,
      go: async () => {
        vi.spyOn(console, 'warn').mockImplementation(() => {});
        fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: 'OP-001' } });
        fireEvent.click(screen.getByText('1. 注册本机设备').closest('button')!);
        await vi.waitFor(async () => {
          await advance(10);
          expect(screen.getByText('2. Hello 登录').closest('button')!.disabled).toBe(false);
        });
        fireEvent.click(screen.getByText('2. Hello 登录').closest('button')!);
      },
    },
    {
      how: 'unlocking',
      toast: '已解锁',
      stored: true,
      go: async () => {
        await advance(61_000);
        fireEvent.change(screen.getByPlaceholderText('输入本人员工编号，例如 OP-003'), { target: { value: 'OP-001' } });
        fireEvent.click(screen.getByText('解锁').closest('button')!);
      },
    },
  ])('the toast of $how shows in the layout it leads to', async ({ toast, stored, go }) => {
    if (stored) storeSession();
    serve(
      { ok: true, policy: { idle_lock_sec: 60 } },
      {
        'GET /health': () => ({ json: { ok: true } }),
        'POST /api/device/register': () => ({ json: { ok: true, deviceId: 'dev-1', deviceFp: 'f'.repeat(16), status: 'approved' } }),
      },
    );
    await start();
    await go();
    await vi.waitFor(async () => {
      await advance(10);
      expect(screen.getByText('退出')).toBeTruthy();
      expect(document.querySelector('.ant-message')?.textContent).toBe(toast);
    });
  });

  test('after an unlock the heartbeat reports nothing itself; a session-ending answer only drops the record', async () => {
    storeSession();
    let beat: { status?: number; json: unknown } = { json: { ok: true } };
    serve({ ok: true, policy: { idle_lock_sec: 60 } }, { 'POST /api/heartbeat': () => beat });
    await start();
    await advance(61_000);
    fireEvent.change(screen.getByPlaceholderText('输入本人员工编号，例如 OP-003'), { target: { value: 'OP-001' } });
    fireEvent.click(screen.getByText('解锁').closest('button')!);
    await advance(0);
    expect(screen.getByText('退出')).toBeTruthy();
    // Input every 30 s keeps the 60 s idle lock away while the beats come.
    const busy = async (ms: number) => {
      for (let t = 0; t < ms; t += 30_000) {
        fireEvent.keyDown(window);
        await advance(30_000);
      }
    };
    beat = { json: { ok: false, code: 'E_HEARTBEAT_TIMEOUT' } };
    await busy(60_000);
    expect(screen.getByText('退出')).toBeTruthy();
    beat = { status: 401, json: { ok: false, code: 'E_EXPIRED' } };
    await busy(60_000);
    expect(getSession()).toBeNull();
    expect(heartbeatRunning()).toBe(false);
  });

  test('a loss announced anywhere is heard by the root: banner shown, heartbeat stopped', async () => {
    storeSession();
    const server = serve({ ok: true });
    await start();
    expect(heartbeatRunning()).toBe(true);
    act(() => announceSessionLost('E_DEVICE_REVOKED'));
    expect(screen.getByText('会话已失效（E_DEVICE_REVOKED），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。')).toBeTruthy();
    expect(heartbeatRunning()).toBe(false);
    await advance(120_000);
    expect(server.seen.filter((s) => s.path === '/api/heartbeat')).toHaveLength(0);
  });

  test.each([
    { beat: { status: 200, json: { ok: false, code: 'E_HEARTBEAT_TIMEOUT' } }, reason: 'E_HEARTBEAT_TIMEOUT' },
    { beat: { status: 200, json: { ok: false } }, reason: 'E_HEARTBEAT' },
    { beat: { status: 401, json: { ok: false, code: 'E_EXPIRED' } }, reason: 'E_EXPIRED' },
  ])('a heartbeat answering $beat.json ends the session with $reason', async ({ beat, reason }) => {
    storeSession();
    serve({ ok: true }, { 'POST /api/heartbeat': () => beat });
    await start();
    await advance(59_000);
    expect(screen.getByText('退出')).toBeTruthy();
    await advance(1_500);
    expect(screen.getByText(`会话已失效（${reason}），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。`)).toBeTruthy();
  });
});
