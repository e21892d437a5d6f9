import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../device', () => ({ signText: vi.fn(async (text: string) => 'sig:' + text.length), device: () => ({ originIsApp: false }) }));

import { signText } from '../device';
import { apiRequest, postPublic, probeHealth } from './client';
import { dropSession, getSession, setSession, SESSION_KEY } from '../lib/sessionStore';
import { heartbeatRunning, startHeartbeat, stopHeartbeat } from '../session/heartbeat';
import { onSessionLost } from '../lib/sessionStore';

const EMPTY_SHA = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';
const OBJ_SHA = '44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a'; // sha256("{}")

type Call = { url: string; init: RequestInit };
let calls: Call[];

function answer(status: number, body: string) {
  return vi.fn(async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return new Response(body, { status });
  });
}

beforeEach(() => {
  calls = [];
  localStorage.clear();
  sessionStorage.clear();
  setSession({ employeeCode: 'OP-001', deviceId: 'dev-7', token: 'tok-1', expiresAt: Date.now() + 60_000, role: 'operator' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  dropSession();
  stopHeartbeat();
});

describe('signed request', () => {
  test.each([
    { method: 'GET' as const, path: '/api/stats', body: undefined, sha: EMPTY_SHA, sent: undefined },
    { method: 'POST' as const, path: '/api/heartbeat', body: {}, sha: OBJ_SHA, sent: '{}' },
    { method: 'GET' as const, path: '/api/gads/ads?page=2&pageSize=24', body: undefined, sha: EMPTY_SHA, sent: undefined },
    { method: 'DELETE' as const, path: '/api/fav/folders/3', body: undefined, sha: EMPTY_SHA, sent: undefined },
  ])('$method $path signs the canonical string and sends the six headers', async ({ method, path, body, sha, sent }) => {
    vi.stubGlobal('fetch', answer(200, '{"ok":true}'));
    await apiRequest(method, path, body);
    const [{ url, init }] = calls;
    expect(url).toBe('http://localhost:3000' + path); // jsdom's origin
    expect(init.method).toBe(method);
    expect(init.body).toBe(sent);
    const h = init.headers as Record<string, string>;
    expect(Object.keys(h).sort()).toEqual(['authorization', 'content-type', 'x-vdevice', 'x-vnonce', 'x-vsig', 'x-vts']);
    expect(h['content-type']).toBe('application/json');
    expect(h.authorization).toBe('Bearer tok-1');
    expect(h['x-vdevice']).toBe('dev-7');
    const canonical = vi.mocked(signText).mock.lastCall![0];
    expect(canonical).toBe([method, path, sha, h['x-vts'], h['x-vnonce'], 'dev-7'].join('|'));
    expect(h['x-vts']).toMatch(/^\d{13}$/);
    expect(h['x-vsig']).toBe('sig:' + canonical.length);
  });

  test('a body is serialised without white space in the caller key order', async () => {
    vi.stubGlobal('fetch', answer(200, '{"ok":true}'));
    await apiRequest('POST', '/api/jobs', { kind: 'gads', params: { max: 5, domain: 'a.com' } });
    expect(calls[0].init.body).toBe('{"kind":"gads","params":{"max":5,"domain":"a.com"}}');
  });

  test('two requests in the same millisecond differ by nonce', async () => {
    vi.stubGlobal('fetch', answer(200, '{"ok":true}'));
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    await Promise.all([apiRequest('GET', '/api/stats'), apiRequest('GET', '/api/stats')]);
    vi.mocked(Date.now).mockRestore();
    const [a, b] = calls.map((c) => c.init.headers as Record<string, string>);
    expect(a['x-vts']).toBe(b['x-vts']);
    expect(a['x-vnonce']).not.toBe(b['x-vnonce']);
  });

  test.each([
    ["/api/gads/ads?q=men's", '/api/gads/ads?q=men%27s'],
    ['/api/gads/ads?q=a b', '/api/gads/ads?q=a%20b'],
    ['/api/gads/ads?q=%E4%B8%AD', '/api/gads/ads?q=%E4%B8%AD'],
  ])('%s is signed and sent in its wire form %s', async (given, wire) => {
    vi.stubGlobal('fetch', answer(200, '{"ok":true}'));
    await apiRequest('GET', given);
    expect(calls[0].url).toBe('http://localhost:3000' + wire);
    expect(vi.mocked(signText).mock.lastCall![0].split('|')[1]).toBe(wire);
  });

  test('the stored base address is used', async () => {
    localStorage.setItem('vantor.apiBase', 'http://10.0.0.5:9000/');
    vi.stubGlobal('fetch', answer(200, '{"ok":true}'));
    await apiRequest('GET', '/api/me');
    expect(calls[0].url).toBe('http://10.0.0.5:9000/api/me');
  });
});

describe('answers', () => {
  const ending = ['E_NO_TOKEN', 'E_EXPIRED', 'E_REVOKED', 'E_NO_SESSION', 'E_HEARTBEAT_TIMEOUT', 'E_BAD_TOKEN', 'E_BAD_SIG', 'E_DEVICE_REVOKED'];

  test.each(ending.flatMap((code) => [401, 403].map((status) => ({ code, status }))))(
    '$status $code drops the session, stops the heartbeat and fails',
    async ({ code, status }) => {
      startHeartbeat();
      const heard: string[] = [];
      const unhear = onSessionLost((r) => heard.push(r));
      vi.stubGlobal('fetch', answer(status, JSON.stringify({ ok: false, code })));
      await expect(apiRequest('GET', '/api/stats')).rejects.toThrow(new Error(code));
      expect(getSession()).toBeNull();
      expect(sessionStorage.getItem(SESSION_KEY)).toBeNull();
      expect(heartbeatRunning()).toBe(false);
      // a request that ends the session on failure announces the missing session
      await expect(apiRequest('GET', '/api/stats', undefined, { lossFallback: 'E_X' })).rejects.toThrow('E_NOT_LOGGED_IN');
      expect(heard).toEqual(['E_NOT_LOGGED_IN']);
      unhear();
    },
  );

  test('a late session-ending answer of an older session leaves the newer session and its heartbeat', async () => {
    let answerNow!: () => void;
    vi.stubGlobal(
      'fetch',
      vi.fn(
        () =>
          new Promise<Response>((resolve) => {
            answerNow = () => resolve(new Response(JSON.stringify({ ok: false, code: 'E_EXPIRED' }), { status: 401 }));
          }),
      ),
    );
    const old = apiRequest('GET', '/api/stats');
    await vi.waitFor(() => expect(answerNow).toBeTypeOf('function'));
    // Meanwhile the user signs in again (new token) and the heartbeat restarts.
    setSession({ employeeCode: 'OP-001', deviceId: 'dev-7', token: 'tok-2', expiresAt: Date.now() + 60_000, role: 'operator' });
    startHeartbeat();
    const heard: string[] = [];
    const unhear = onSessionLost((r) => heard.push(r));
    answerNow();
    await expect(old).rejects.toThrow('E_EXPIRED');
    expect(getSession()?.token).toBe('tok-2');
    expect(JSON.parse(sessionStorage.getItem(SESSION_KEY)!).token).toBe('tok-2');
    expect(heartbeatRunning()).toBe(true);
    expect(heard).toEqual([]);
    unhear();
  });

  test('a session-ending answer to a load that ends the session on failure is announced once, with its code', async () => {
    vi.stubGlobal('fetch', answer(401, JSON.stringify({ ok: false, code: 'E_REVOKED' })));
    const heard: string[] = [];
    const unhear = onSessionLost((r) => heard.push(r));
    await expect(apiRequest('GET', '/api/today', undefined, { lossFallback: 'E_TODAY' })).rejects.toThrow('E_REVOKED');
    unhear();
    expect(heard).toEqual(['E_REVOKED']);
    expect(getSession()).toBeNull();
  });

  test.each([
    { what: 'a transport failure', fail: () => Promise.reject(new TypeError('Failed to fetch')), opts: { lossFallback: 'E_GADS' }, heard: ['Failed to fetch'] },
    { what: 'a failure without message', fail: () => Promise.reject(new Error('')), opts: { lossFallback: 'E_GADS' }, heard: ['E_GADS'] },
    { what: 'a failure nobody waits for', fail: () => Promise.reject(new TypeError('Failed to fetch')), opts: { lossFallback: 'E_GADS', wanted: () => false }, heard: [] },
    { what: 'a failure of a request without loss code', fail: () => Promise.reject(new TypeError('Failed to fetch')), opts: {}, heard: [] },
  ])('$what: heard $heard', async ({ fail, opts, heard }) => {
    vi.stubGlobal('fetch', vi.fn(fail));
    const got: string[] = [];
    const unhear = onSessionLost((r) => got.push(r));
    await expect(apiRequest('GET', '/api/stats', undefined, opts)).rejects.toThrow();
    unhear();
    expect(got).toEqual(heard);
    // a transport failure keeps the session
    expect(getSession()).not.toBeNull();
  });

  test.each([
    { status: 200, body: { ok: false, code: 'E_EXPIRED' } },
    { status: 403, body: { ok: false, code: 'E_NOT_ADMIN' } },
    { status: 500, body: { ok: false, code: 'E_INTERNAL' } },
    { status: 404, body: { ok: false } },
  ])('$status $body.code is returned and the session stays', async ({ status, body }) => {
    vi.stubGlobal('fetch', answer(status, JSON.stringify(body)));
    await expect(apiRequest('GET', '/api/stats')).resolves.toEqual(body);
    expect(getSession()).not.toBeNull();
  });

  test.each([
    { what: 'an HTML error page', status: 502, body: '<html><body>Bad Gateway</body></html>' },
    { what: 'an empty body', status: 200, body: '' },
    { what: 'JSON that is not an object', status: 200, body: 'null' },
  ])('$what gives E_BAD_JSON', async ({ status, body }) => {
    vi.stubGlobal('fetch', answer(status, body));
    await expect(apiRequest('GET', '/api/stats')).resolves.toEqual({ ok: false, code: 'E_BAD_JSON' });
  });

  test('without a session nothing is signed or sent', async () => {
    dropSession();
    const fetch = answer(200, '{}');
    vi.stubGlobal('fetch', fetch);
    vi.mocked(signText).mockClear();
    await expect(apiRequest('GET', '/api/stats')).rejects.toThrow('E_NOT_LOGGED_IN');
    expect(fetch).not.toHaveBeenCalled();
    expect(signText).not.toHaveBeenCalled();
  });

  test('a transport failure reaches the caller and keeps the session', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(apiRequest('GET', '/api/stats')).rejects.toThrow('Failed to fetch');
    expect(getSession()).not.toBeNull();
  });

  test('a signing failure sends nothing and carries the error text', async () => {
    const fetch = answer(200, '{}');
    vi.stubGlobal('fetch', fetch);
    vi.mocked(signText).mockRejectedValueOnce(new Error('读取软件密钥失败'));
    await expect(apiRequest('GET', '/api/stats')).rejects.toThrow('读取软件密钥失败');
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('unsigned calls and health', () => {
  test('postPublic sends only the content type and the JSON body', async () => {
    vi.stubGlobal('fetch', answer(200, '{"ok":true,"deviceId":"d1"}'));
    await expect(postPublic('/api/device/register', { employeeCode: 'OP-1' })).resolves.toEqual({ ok: true, deviceId: 'd1' });
    expect(calls[0].init.headers).toEqual({ 'content-type': 'application/json' });
    expect(calls[0].init.body).toBe('{"employeeCode":"OP-1"}');
  });

  test('postPublic fails on an answer that is not JSON', async () => {
    vi.stubGlobal('fetch', answer(502, '<html></html>'));
    await expect(postPublic('/api/auth/session', {})).rejects.toThrow(/E_BAD_JSON/);
  });

  test.each([
    { status: 200, body: '{"ok":true}', want: { ok: true, detail: 'ok=true' } },
    { status: 200, body: 'fine', want: { ok: true, detail: 'HTTP 200' } },
    { status: 503, body: '{"ok":false}', want: { ok: false, detail: 'HTTP 503' } },
  ])('probeHealth $status $body', async ({ status, body, want }) => {
    vi.stubGlobal('fetch', answer(status, body));
    await expect(probeHealth('http://127.0.0.1:8710//')).resolves.toEqual(want);
    expect(calls[0].url).toBe('http://127.0.0.1:8710/health');
    expect(calls[0].init).toBeUndefined();
  });

  test('probeHealth reports a transport failure by its message', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(probeHealth()).resolves.toEqual({ ok: false, detail: 'Failed to fetch' });
  });
});
