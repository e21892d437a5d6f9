// Judgements of user-verification results and session answers, as shown to the user.
import { findBridge } from '../device/bridge';

export type GateUse = 'register' | 'unlock';

// What verifies the user, as the shell says ("windows-hello", "polkit");
// Windows Hello's texts when it says nothing.
export function systemVerifier(): string {
  try {
    const v = findBridge()?.verifier;
    return typeof v === 'string' ? v : 'windows-hello';
  } catch {
    return 'windows-hello';
  }
}

// null means go on.
export function helloGateText(result: string, use: GateUse, verifier = systemVerifier()): string | null {
  if (verifier === 'polkit') return polkitGateText(result, use);
  const reg = use === 'register';
  switch (result) {
    case 'verified':
    case 'unavailable':
      return null;
    case 'canceled':
      return reg ? 'Windows Hello 验证已取消，注册中止' : 'Windows Hello 验证已取消';
    case 'no_device':
    case 'not_configured':
      return reg ? '本机还没配置 Windows Hello（指纹/人脸/PIN），请先在系统设置里配置' : '本机还没配置 Windows Hello（指纹/人脸/PIN）';
    case 'policy_disabled':
      return reg ? 'Windows Hello 被系统策略禁用，请联系 IT' : 'Windows Hello 被系统策略禁用';
    case 'retries_exhausted':
      return reg ? 'Windows Hello 重试次数用尽，请稍后再试' : 'Windows Hello 重试次数用尽';
    default:
      return reg ? `Windows Hello 验证未通过（${result}），注册中止` : `Windows Hello 验证未通过（${result}）`;
  }
}

// Linux: polkit asks for the user's password through an authentication agent
// of the desktop session. No authority answering (no_device) and no agent to
// ask (not_configured) each say what to install.
function polkitGateText(result: string, use: GateUse): string | null {
  const reg = use === 'register';
  switch (result) {
    case 'verified':
    case 'unavailable':
      return null;
    case 'canceled':
      return reg ? '系统身份验证已取消，注册中止' : '系统身份验证已取消';
    case 'no_device':
      return reg
        ? '本机没有可用的系统身份验证服务（polkit），请先安装并启动 polkitd（sudo apt install polkitd）'
        : '本机没有可用的系统身份验证服务（polkit）';
    case 'not_configured':
      return reg
        ? '本机没有身份验证代理来询问密码（polkit），请先安装一个并重新登录桌面，例如 policykit-1-gnome 或 lxpolkit'
        : '本机没有身份验证代理来询问密码（polkit）';
    case 'policy_disabled':
      return reg ? '系统身份验证被系统策略拒绝，请联系 IT' : '系统身份验证被系统策略拒绝';
    case 'retries_exhausted':
      return reg ? '系统身份验证重试次数用尽，请稍后再试' : '系统身份验证重试次数用尽';
    default:
      return reg ? `系统身份验证未通过（${result}），注册中止` : `系统身份验证未通过（${result}）`;
  }
}

const UNLOCK_TEXTS: Record<string, string> = {
  E_DEVICE_REVOKED: '本设备已被管理员撤销，请重新注册设备',
  E_DEVICE_PENDING: '本设备还没被批准，请联系管理员',
  E_NO_EMPLOYEE: '员工编号不存在',
  E_BAD_SIG: '设备签名校验失败',
  E_NONCE_REPLAY: '请求重复，请重试',
  E_EXPIRED_TS: '本机时间和服务端差太多，检查系统时间',
};

export function unlockFailureText(code: string | undefined | null): string {
  if (code && Object.prototype.hasOwnProperty.call(UNLOCK_TEXTS, code)) return UNLOCK_TEXTS[code];
  return `解锁失败：${code || '未知错误'}`;
}

export function registrationText(answer: { deviceId?: unknown; deviceFp?: unknown; status?: unknown; code?: unknown }): {
  kind: 'success' | 'info' | 'error';
  text: string;
} {
  if (!answer.deviceId) {
    return { kind: 'error', text: `注册失败：${answer.code ? String(answer.code) : JSON.stringify(answer)}` };
  }
  const fp = String(answer.deviceFp ?? '').slice(0, 12);
  const status = answer.status === undefined || answer.status === null || answer.status === '' ? 'pending' : String(answer.status);
  if (status === 'approved') return { kind: 'success', text: `已注册并自动批准（fp=${fp}…）　→　直接点「2. Hello 登录」` };
  if (status === 'pending') return { kind: 'info', text: `已注册，等待管理员审批（fp=${fp}…）　→　批准后再点登录` };
  return { kind: 'info', text: `已注册，状态=${status}（fp=${fp}…）` };
}

export const IDLE_DEFAULT_SEC = 1800;

// The idle period named by an /api/me answer, or the current one when it names
// none of at least 60 seconds.
export function idlePeriodFromMe(answer: unknown, current: number): number {
  if (!answer || typeof answer !== 'object') return current;
  const a = answer as { policy?: { idle_lock_sec?: unknown }; me?: { idle_lock_sec?: unknown } };
  const raw = a.policy?.idle_lock_sec ?? a.me?.idle_lock_sec;
  if (raw === undefined || raw === null || raw === '' || typeof raw === 'boolean') return current;
  const n = Number(raw);
  return Number.isFinite(n) && n >= 60 ? n : current;
}

export function idleTimeoutMs(periodSec: number): number {
  return Math.max(60, periodSec) * 1000;
}

export function lockedLine(periodSec: number): string {
  return `空闲超过 ${Math.round(periodSec / 60)} 分钟，已自动锁定`;
}

export function lossBanner(reason: string): string {
  return `会话已失效（${reason}），请重新登录。心跳 90 秒没续上或票据过期都会触发这条。`;
}
