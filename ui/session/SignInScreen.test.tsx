import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { App } from 'antd';
import { SignInScreen } from './SignInScreen';
import { dropSession, getSession } from '../lib/sessionStore';
import { heartbeatRunning, stopHeartbeat } from './heartbeat';
import { fakeServer } from '../test/fakeServer';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('vantor.apiBase', 'http://api.test:8710');
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  dropSession();
  stopHeartbeat();
});

function renderScreen() {
  const onSignedIn = vi.fn();
  render(
    <App>
      <SignInScreen onSignedIn={onSignedIn} />
    </App>,
  );
  const button = (name: string) => screen.getByText(name).closest('button') as HTMLButtonElement;
  return { onSignedIn, button };
}

const status = () => screen.queryByRole('status')?.textContent;
// The three buttons share one busy flag; clicks while busy are ignored.
const settled = () => waitFor(() => expect(document.querySelector('.ant-btn-loading')).toBeNull());

describe('sign-in screen', () => {
  test('register then log in, in browser mode', async () => {
    const server = fakeServer({
      'GET /health': () => ({ json: { ok: true } }),
      'POST /api/device/register': () => ({ json: { ok: true, deviceId: 'dev-42', deviceFp: '0123456789abcdef', status: 'approved' } }),
      'POST /api/auth/session': () => ({ json: { ok: true, token: 'tok', expiresAt: Date.now() + 3600_000, role: 'operator' } }),
    });
    const { onSignedIn, button } = renderScreen();
    expect((screen.getByLabelText('设备名') as HTMLInputElement).value).toBe('dev-browser');
    expect((screen.getByLabelText('服务器地址') as HTMLInputElement).value).toBe('http://api.test:8710');
    expect(button('2. Hello 登录').disabled).toBe(true);

    fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: '  OP-001 ' } });
    fireEvent.click(button('1. 注册本机设备'));
    await waitFor(() => expect(status()).toBe('已注册并自动批准（fp=0123456789ab…）　→　直接点「2. Hello 登录」'));
    expect(screen.getByText('deviceId: dev-42')).toBeTruthy();
    const reg = server.seen.find((s) => s.path === '/api/device/register')!;
    expect(Object.keys(reg.body)).toEqual(['employeeCode', 'pubkeyPem', 'deviceName', 'tpmBacked']);
    expect(reg.body).toMatchObject({ employeeCode: 'OP-001', deviceName: 'dev-browser', tpmBacked: false });
    expect(reg.body.pubkeyPem).toMatch(/^-----BEGIN PUBLIC KEY-----\n/);

    await settled();
    expect(button('2. Hello 登录').disabled).toBe(false);
    fireEvent.click(button('2. Hello 登录'));
    await waitFor(() => expect(onSignedIn).toHaveBeenCalledTimes(1));
    const sess = server.seen.find((s) => s.path === '/api/auth/session')!;
    expect(Object.keys(sess.body)).toEqual(['employeeCode', 'deviceId', 'ts', 'nonce', 'sig']);
    expect(typeof sess.body.ts).toBe('number');
    expect(sess.body.sig).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(getSession()).toMatchObject({ employeeCode: 'OP-001', deviceId: 'dev-42', token: 'tok', role: 'operator' });
    expect(JSON.parse(sessionStorage.getItem('vantor.session')!).token).toBe('tok');
  });

  test('an empty employee code stops before anything is sent', async () => {
    const server = fakeServer({});
    const { button } = renderScreen();
    fireEvent.click(button('1. 注册本机设备'));
    expect(status()).toBe('先填员工编号');
    expect(server.fetch).not.toHaveBeenCalled();
  });

  test('an unreachable server is reported before registering', async () => {
    const server = fakeServer({ 'GET /health': () => ({ status: 502, text: 'bad gateway' }) });
    const { button } = renderScreen();
    fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: 'OP-001' } });
    fireEvent.change(screen.getByLabelText('服务器地址'), { target: { value: ' http://api.test:8710/ ' } });
    fireEvent.click(button('1. 注册本机设备'));
    await waitFor(() =>
      expect(status()).toBe('连不上服务端 http://api.test:8710　→　HTTP 502\n检查：① 服务端是否已启动 ② 地址端口对不对（默认 8710）'),
    );
    expect(server.seen.map((s) => s.path)).toEqual(['/health']);
    expect(localStorage.getItem('vantor.apiBase')).toBe('http://api.test:8710');
  });

  test.each([
    { answer: { ok: false, code: 'E_NO_EMPLOYEE' }, want: '注册失败：E_NO_EMPLOYEE' },
    { answer: { deviceId: 'd9', deviceFp: 'ffff' }, want: '已注册，等待管理员审批（fp=ffff…）　→　批准后再点登录' },
  ])('registration answer $answer', async ({ answer, want }) => {
    fakeServer({ 'GET /health': () => ({ json: { ok: true } }), 'POST /api/device/register': () => ({ json: answer }) });
    const { button } = renderScreen();
    fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: 'OP-001' } });
    fireEvent.click(button('1. 注册本机设备'));
    await waitFor(() => expect(status()).toBe(want));
  });

  test.each([
    { what: 'a refused session', answer: { status: 403, json: { ok: false, code: 'E_DEVICE_PENDING' } }, want: '登录失败：E_DEVICE_PENDING' },
    // ok without a token is no session: nothing stored, no heartbeat.
    { what: 'an answer without a token', answer: { json: { ok: true, expiresAt: 1 } }, want: '登录失败：{"ok":true,"expiresAt":1}' },
    { what: 'an answer with an empty token', answer: { json: { ok: true, token: '' } }, want: '登录失败：{"ok":true,"token":""}' },
  ])('$what says so and stays on the screen', async ({ answer, want }) => {
    fakeServer({
      'GET /health': () => ({ json: { ok: true } }),
      'POST /api/device/register': () => ({ json: { deviceId: 'd1', deviceFp: 'x', status: 'pending' } }),
      'POST /api/auth/session': () => answer,
    });
    const { onSignedIn, button } = renderScreen();
    fireEvent.change(screen.getByLabelText('员工编号'), { target: { value: 'OP-001' } });
    fireEvent.click(button('1. 注册本机设备'));
    await waitFor(() => expect(button('2. Hello 登录').disabled).toBe(false));
    await settled();
    fireEvent.click(button('2. Hello 登录'));
    await waitFor(() => expect(status()).toBe(want));
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(getSession()).toBeNull();
    expect(sessionStorage.getItem('vantor.session')).toBeNull();
    expect(heartbeatRunning()).toBe(false);
  });

  test('test connection reports reachability', async () => {
    fakeServer({ 'GET /health': () => ({ json: { ok: true } }) });
    const { button } = renderScreen();
    await act(async () => fireEvent.click(button('测试连接')));
    await waitFor(() => expect(status()).toBe('服务端可达：http://api.test:8710（ok=true）'));
  });
});
