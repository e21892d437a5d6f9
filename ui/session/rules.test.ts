import { afterEach, describe, expect, test, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { MAX_TIMER_MS, setLongTimeout, useIdleLock } from './idle';
import { parseStoredSession } from '../lib/sessionStore';
import { helloGateText, idlePeriodFromMe, idleTimeoutMs, lockedLine, lossBanner, registrationText, unlockFailureText } from './texts';

const NOW = 1_750_000_000_000;
const good = { employeeCode: 'OP-001', deviceId: 'd1', token: 't1', expiresAt: NOW + 1000, role: 'operator' };

describe('stored session record', () => {
  test.each([
    { what: 'missing', text: null, valid: false },
    { what: 'not JSON', text: '{oops', valid: false },
    { what: 'JSON but not an object', text: '"t1"', valid: false },
    { what: 'without token', text: JSON.stringify({ ...good, token: undefined }), valid: false },
    { what: 'with an empty token', text: JSON.stringify({ ...good, token: '' }), valid: false },
    { what: 'without expiresAt', text: JSON.stringify({ ...good, expiresAt: undefined }), valid: false },
    { what: 'expired', text: JSON.stringify({ ...good, expiresAt: NOW - 1 }), valid: false },
    { what: 'expiring right now', text: JSON.stringify({ ...good, expiresAt: NOW }), valid: true },
    { what: 'valid', text: JSON.stringify(good), valid: true },
  ])('$what → valid=$valid', ({ text, valid }) => {
    const rec = parseStoredSession(text, NOW);
    expect(rec !== null).toBe(valid);
    if (valid) expect(rec?.token).toBe('t1');
  });
});

describe('Windows Hello gate', () => {
  test.each([
    { result: 'verified', register: null, unlock: null },
    { result: 'unavailable', register: null, unlock: null },
    { result: 'canceled', register: 'Windows Hello 验证已取消，注册中止', unlock: 'Windows Hello 验证已取消' },
    { result: 'no_device', register: '本机还没配置 Windows Hello（指纹/人脸/PIN），请先在系统设置里配置', unlock: '本机还没配置 Windows Hello（指纹/人脸/PIN）' },
    { result: 'not_configured', register: '本机还没配置 Windows Hello（指纹/人脸/PIN），请先在系统设置里配置', unlock: '本机还没配置 Windows Hello（指纹/人脸/PIN）' },
    { result: 'policy_disabled', register: 'Windows Hello 被系统策略禁用，请联系 IT', unlock: 'Windows Hello 被系统策略禁用' },
    { result: 'retries_exhausted', register: 'Windows Hello 重试次数用尽，请稍后再试', unlock: 'Windows Hello 重试次数用尽' },
    { result: 'busy', register: 'Windows Hello 验证未通过（busy），注册中止', unlock: 'Windows Hello 验证未通过（busy）' },
    { result: 'unknown', register: 'Windows Hello 验证未通过（unknown），注册中止', unlock: 'Windows Hello 验证未通过（unknown）' },
    { result: 'error:调用 Windows Hello 失败: x', register: 'Windows Hello 验证未通过（error:调用 Windows Hello 失败: x），注册中止', unlock: 'Windows Hello 验证未通过（error:调用 Windows Hello 失败: x）' },
  ])('$result', ({ result, register, unlock }) => {
    expect(helloGateText(result, 'register')).toBe(register);
    expect(helloGateText(result, 'unlock')).toBe(unlock);
    // The shell on Windows names its verifier: the same texts.
    expect(helloGateText(result, 'register', 'windows-hello')).toBe(register);
    expect(helloGateText(result, 'unlock', 'windows-hello')).toBe(unlock);
  });
});

describe('polkit gate (the shell on Linux)', () => {
  test.each([
    { result: 'verified', register: null, unlock: null },
    { result: 'unavailable', register: null, unlock: null },
    { result: 'canceled', register: '系统身份验证已取消，注册中止', unlock: '系统身份验证已取消' },
    { result: 'no_device', register: '本机没有可用的系统身份验证服务（polkit），请先安装并启动 polkitd（sudo apt install polkitd）', unlock: '本机没有可用的系统身份验证服务（polkit）' },
    { result: 'not_configured', register: '本机没有身份验证代理来询问密码（polkit），请先安装一个并重新登录桌面，例如 policykit-1-gnome 或 lxpolkit', unlock: '本机没有身份验证代理来询问密码（polkit）' },
    { result: 'policy_disabled', register: '系统身份验证被系统策略拒绝，请联系 IT', unlock: '系统身份验证被系统策略拒绝' },
    { result: 'retries_exhausted', register: '系统身份验证重试次数用尽，请稍后再试', unlock: '系统身份验证重试次数用尽' },
    { result: 'busy', register: '系统身份验证未通过（busy），注册中止', unlock: '系统身份验证未通过（busy）' },
    { result: 'error:调用 polkit 失败: x', register: '系统身份验证未通过（error:调用 polkit 失败: x），注册中止', unlock: '系统身份验证未通过（error:调用 polkit 失败: x）' },
  ])('$result', ({ result, register, unlock }) => {
    expect(helloGateText(result, 'register', 'polkit')).toBe(register);
    expect(helloGateText(result, 'unlock', 'polkit')).toBe(unlock);
  });

  test('the verifier comes from the shell\'s bridge', () => {
    vi.stubGlobal('__VANTOR__', { invoke: async () => null, verifier: 'polkit' });
    try {
      expect(helloGateText('canceled', 'unlock')).toBe('系统身份验证已取消');
    } finally {
      vi.unstubAllGlobals();
    }
    expect(helloGateText('canceled', 'unlock')).toBe('Windows Hello 验证已取消');
  });
});

describe('lock screen failure texts', () => {
  test.each([
    { code: 'E_DEVICE_REVOKED', text: '本设备已被管理员撤销，请重新注册设备' },
    { code: 'E_DEVICE_PENDING', text: '本设备还没被批准，请联系管理员' },
    { code: 'E_NO_EMPLOYEE', text: '员工编号不存在' },
    { code: 'E_BAD_SIG', text: '设备签名校验失败' },
    { code: 'E_NONCE_REPLAY', text: '请求重复，请重试' },
    { code: 'E_EXPIRED_TS', text: '本机时间和服务端差太多，检查系统时间' },
    { code: 'E_WHATEVER', text: '解锁失败：E_WHATEVER' },
    { code: 'toString', text: '解锁失败：toString' },
    { code: undefined, text: '解锁失败：未知错误' },
  ])('$code', ({ code, text }) => {
    expect(unlockFailureText(code)).toBe(text);
  });
});

describe('idle period', () => {
  test.each([
    { me: { ok: true, policy: { idle_lock_sec: 45 } }, want: 1800 },
    { me: { ok: true, policy: { idle_lock_sec: 120 } }, want: 120 },
    { me: { ok: true, policy: { idle_lock_sec: 60 } }, want: 60 },
    { me: { ok: true, policy: { idle_lock_sec: '300' } }, want: 300 },
    { me: { ok: true, me: { idle_lock_sec: 900 } }, want: 900 },
    { me: { ok: true, policy: { idle_lock_sec: 600 }, me: { idle_lock_sec: 900 } }, want: 600 },
    { me: { ok: true, policy: { idle_lock_sec: 'soon' } }, want: 1800 },
    { me: { ok: true, policy: {} }, want: 1800 },
    { me: null, want: 1800 },
  ])('$me → $want', ({ me, want }) => {
    expect(idlePeriodFromMe(me, 1800)).toBe(want);
  });

  test('the timer never runs shorter than a minute and the lock line rounds minutes', () => {
    expect(idleTimeoutMs(30)).toBe(60_000);
    expect(idleTimeoutMs(120)).toBe(120_000);
    expect(lockedLine(120)).toBe('空闲超过 2 分钟，已自动锁定');
    expect(lockedLine(1800)).toBe('空闲超过 30 分钟，已自动锁定');
    expect(lockedLine(90)).toBe('空闲超过 2 分钟，已自动锁定');
  });
});

describe('registration answer', () => {
  test.each([
    { a: { deviceId: 'd', deviceFp: 'abcdef0123456789', status: 'approved' }, kind: 'success', text: '已注册并自动批准（fp=abcdef012345…）　→　直接点「2. Hello 登录」' },
    { a: { deviceId: 'd', deviceFp: 'abcdef0123456789' }, kind: 'info', text: '已注册，等待管理员审批（fp=abcdef012345…）　→　批准后再点登录' },
    { a: { deviceId: 'd', deviceFp: 'abc', status: 'frozen' }, kind: 'info', text: '已注册，状态=frozen（fp=abc…）' },
    { a: { ok: false, code: 'E_NO_EMPLOYEE' }, kind: 'error', text: '注册失败：E_NO_EMPLOYEE' },
    { a: { ok: false }, kind: 'error', text: '注册失败：{"ok":false}' },
  ])('$text', ({ a, kind, text }) => {
    expect(registrationText(a)).toEqual({ kind, text });
  });

  test('loss banner', () => {
    expect(lossBanner('E_EXPIRED')).toBe('会话已失效（E_EXPIRED），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。');
  });
});

describe('timers longer than the browser allows', () => {
  afterEach(() => vi.useRealTimers());

  // A plain setTimeout of more than 2^31-1 ms fires at once.
  test.each([
    { what: 'just over the limit', ms: MAX_TIMER_MS + 1 },
    { what: 'an idle period of 2,147,484 s', ms: idleTimeoutMs(2_147_484) },
    { what: 'three legs', ms: 3 * MAX_TIMER_MS - 5 },
  ])('$what fires once, when due', ({ ms }) => {
    vi.useFakeTimers();
    const fire = vi.fn();
    setLongTimeout(fire, ms);
    vi.advanceTimersByTime(1000);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(ms - 1001);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * MAX_TIMER_MS);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  test('cancel works in any leg', () => {
    vi.useFakeTimers();
    const fire = vi.fn();
    const cancel = setLongTimeout(fire, 2 * MAX_TIMER_MS);
    vi.advanceTimersByTime(MAX_TIMER_MS + 10);
    cancel();
    vi.advanceTimersByTime(2 * MAX_TIMER_MS);
    expect(fire).not.toHaveBeenCalled();
  });

  test('the idle lock with a period over the limit does not lock at once', () => {
    vi.useFakeTimers();
    const onIdle = vi.fn();
    const { unmount } = renderHook(() => useIdleLock(true, 2_147_484, onIdle));
    vi.advanceTimersByTime(60_000);
    expect(onIdle).not.toHaveBeenCalled();
    vi.advanceTimersByTime(2_147_484_000 - 60_000);
    expect(onIdle).toHaveBeenCalledTimes(1);
    unmount();
  });
});
