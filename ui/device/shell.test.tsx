// Inside the desktop shell: commands go through the injected bridge.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

type Reply = unknown | Error;
let replies: Record<string, Reply>;
const invoke = vi.fn(async (name: string, _args?: Record<string, unknown>) => {
  const r = replies[name];
  if (r instanceof Error) return Promise.reject(r.message); // the shell rejects with the error text
  return r;
});

beforeEach(() => {
  vi.resetModules();
  invoke.mockClear();
  replies = {};
  (globalThis as any).__VANTOR__ = { invoke, listen: () => () => {} };
  localStorage.clear();
  localStorage.setItem('vantor.apiBase', 'http://api.test:8710');
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = ''; // notices live outside the React tree
  delete (globalThis as any).__VANTOR__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function signInScreen() {
  const { App } = await import('antd');
  const { SignInScreen } = await import('../session/SignInScreen');
  const { fakeServer } = await import('../test/fakeServer');
  const server = fakeServer({
    'GET /health': () => ({ json: { ok: true } }),
    'POST /api/device/register': () => ({ json: { deviceId: 'd1', deviceFp: 'abcdefabcdefabcd', status: 'approved' } }),
  });
  render(
    <App>
      <SignInScreen onSignedIn={() => {}} />
    </App>,
  );
  fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: 'OP-001' } });
  fireEvent.click(screen.getByText('1. 注册本机设备').closest('button')!);
  return server;
}

const status = () => screen.queryByRole('status')?.textContent;

describe('registration in the shell', () => {
  test('the device name starts as this-pc and a TPM key registers as tpmBacked', async () => {
    replies = { hello_verify: 'verified', identity_ensure: { pubkey_pem: 'PEM', fp: 'f', backend: 'tpm', key_name: 'k' } };
    const server = await signInScreen();
    expect((screen.getByLabelText('设备名') as HTMLInputElement).value).toBe('this-pc');
    await waitFor(() => expect(status()).toMatch(/^已注册并自动批准/));
    expect(invoke).toHaveBeenCalledWith('hello_verify', { message: '绑定设备到 vantor · 验证是本人' });
    expect(server.seen.find((s) => s.path === '/api/device/register')!.body).toEqual({
      employeeCode: 'OP-001',
      pubkeyPem: 'PEM',
      deviceName: 'this-pc',
      tpmBacked: true,
    });
  });

  test.each([
    { hello: 'busy', identity: { pubkey_pem: 'PEM' }, want: 'Windows Hello 验证未通过（busy），注册中止', registers: false },
    { hello: 'canceled', identity: { pubkey_pem: 'PEM' }, want: 'Windows Hello 验证已取消，注册中止', registers: false },
    { hello: new Error('调用 Windows Hello 失败: x'), identity: { pubkey_pem: 'PEM' }, want: 'Windows Hello 验证未通过（error:调用 Windows Hello 失败: x），注册中止', registers: false },
    { hello: 'verified', identity: { backend: 'tpm' }, want: '注册异常：TPM 身份未就绪：identity_ensure 没返回公钥', registers: false },
    { hello: 'verified', identity: new Error('锁失败'), want: '注册异常：锁失败', registers: false },
  ])('hello $hello, identity $identity', async ({ hello, identity, want, registers }) => {
    replies = { hello_verify: hello, identity_ensure: identity };
    const server = await signInScreen();
    await waitFor(() => expect(status()).toBe(want));
    expect(server.seen.some((s) => s.path === '/api/device/register')).toBe(registers);
  });
});

describe('signing, links and capture protection in the shell', () => {
  test('signText asks sign_message and passes its answer on; errors keep their text', async () => {
    const { signText } = await import('./index');
    replies = { sign_message: 'S'.repeat(86) };
    await expect(signText('a|b')).resolves.toBe('S'.repeat(86));
    expect(invoke).toHaveBeenLastCalledWith('sign_message', { message: 'a|b' });
    replies = { sign_message: new Error('解密软件密钥失败') };
    await expect(signText('a|b')).rejects.toThrow('解密软件密钥失败');
  });

  test('a refused link lands on the clipboard with a notice', async () => {
    const { openLink } = await import('./index');
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    replies = { open_external: new Error('打开失败: no handler') };
    await openLink('  https://ads.example/x  ');
    expect(invoke).toHaveBeenCalledWith('open_external', { url: 'https://ads.example/x' });
    expect(writeText).toHaveBeenCalledWith('https://ads.example/x');
    expect(warn.mock.calls[0].join(' ')).toContain('[vantor] 打开失败，链接已复制：https://ads.example/x');
    expect(screen.getByText('浏览器打开失败，链接已复制到剪贴板')).toBeTruthy();
  });

  test('a refused link with a failing clipboard shows nothing', async () => {
    const { openLink } = await import('./index');
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: async () => Promise.reject(new Error('denied')) } });
    replies = { open_external: new Error('只允许打开 http/https 链接') };
    await openLink('ftp://x');
    expect(screen.queryByText('浏览器打开失败，链接已复制到剪贴板')).toBeNull();
  });

  test('an opened link touches nothing else; an empty one does nothing', async () => {
    const { openLink } = await import('./index');
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    replies = { open_external: null };
    await openLink('https://ok.example');
    await openLink('   ');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(writeText).not.toHaveBeenCalled();
  });

  test.each([
    { reply: 'excluded', want: 'excluded' },
    { reply: 'monitor', want: 'monitor' },
    { reply: new Error('当前系统不支持防截屏（x）'), want: 'none' },
  ])('protectCapture with the shell answering $reply', async ({ reply, want }) => {
    const { protectCapture } = await import('./index');
    replies = { set_capture_protection: reply };
    await expect(protectCapture(true)).resolves.toBe(want);
    expect(invoke).toHaveBeenCalledWith('set_capture_protection', { enabled: true });
  });
});

describe('API base in the shell', () => {
  test.each([
    { href: 'vantor://app/index.html' },
    { href: 'http://localhost:5173/' }, // development build
  ])('with nothing stored at $href it is the loopback default', async ({ href }) => {
    localStorage.clear();
    const u = new URL(href);
    vi.stubGlobal('location', { href, protocol: u.protocol, origin: u.protocol === 'vantor:' ? 'vantor://app' : u.origin });
    const { resolveApiBase } = await import('../api/base');
    expect(resolveApiBase()).toBe('http://127.0.0.1:8710');
  });
});
