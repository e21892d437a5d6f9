import crypto from 'node:crypto';
import type { FastifyRequest } from 'fastify';
import type { Db } from './db.ts';
import { ApiError } from './envelope.ts';
import { policyNumber, readPolicy } from './policy.ts';
import { parsePublicKey, requestCanonical, sha256Hex, verifySignature, type Backend } from './signing.ts';

export interface Employee {
  code: string;
  name: string;
  role: string;
}

export interface DeviceRow {
  id: string;
  employee_code: string;
  device_name: string;
  pubkey_pem: string;
  fp: string;
  backend: Backend;
  tpm_backed: number;
  status: string;
  created_at: number;
  last_seen_at: number | null;
}

export interface SessionRow {
  id: string;
  token_hash: string;
  employee_code: string;
  device_id: string;
  created_at: number;
  expires_at: number;
  last_heartbeat: number;
  revoked: number;
  end_reason: string | null;
}

export interface AuthContext {
  employee: Employee;
  device: DeviceRow;
  session: SessionRow;
}

declare module 'fastify' {
  interface FastifyRequest {
    rawBody?: Buffer;
    auth?: AuthContext;
  }
}

const TOKEN_RE = /^[A-Za-z0-9_-]{43}$/;
const NONCE_RE = /^[A-Za-z0-9_-]{8,128}$/;
const DEVICE_RE = /^[A-Za-z0-9_-]{1,64}$/;
const TS_RE = /^\d{1,16}$/;

export function tokenHash(token: string): string {
  return sha256Hex(token);
}

export function isAdmin(employee: Employee): boolean {
  return employee.role === 'admin';
}

export function requireAdmin(req: FastifyRequest): AuthContext {
  const auth = req.auth;
  if (!auth) throw new ApiError(401, 'E_NO_TOKEN');
  if (!isAdmin(auth.employee)) throw new ApiError(403, 'E_NOT_ADMIN', '需要管理员账号');
  return auth;
}

export function authOf(req: FastifyRequest): AuthContext {
  if (!req.auth) throw new ApiError(401, 'E_NO_TOKEN');
  return req.auth;
}

function header(req: FastifyRequest, name: string): string | undefined {
  const v = req.headers[name];
  return typeof v === 'string' ? v : undefined;
}

export class Verifier {
  private readonly keys = new Map<string, crypto.KeyObject>();
  private lastPrune = 0;

  constructor(private readonly db: Db, private readonly now: () => number, private readonly windowMs: number) {}

  keyOf(device: DeviceRow): crypto.KeyObject {
    let key = this.keys.get(device.id);
    if (!key) {
      const parsed = parsePublicKey(device.pubkey_pem);
      if ('error' in parsed) throw new ApiError(401, 'E_BAD_SIG', '设备公钥无法使用');
      key = parsed.key;
      this.keys.set(device.id, key);
    }
    return key;
  }

  /** Clock skew check; both directions count. */
  checkTs(ts: string): void {
    if (!TS_RE.test(ts) || Math.abs(this.now() - Number(ts)) > this.windowMs) {
      throw new ApiError(401, 'E_EXPIRED_TS', '本机时间和服务端相差超过允许范围');
    }
  }

  /** Records a nonce once per device; a second use inside the window is a replay. */
  useNonce(deviceId: string, nonce: string): void {
    const now = this.now();
    if (now - this.lastPrune > 60_000) {
      this.db.prepare('DELETE FROM nonces WHERE seen_at < ?').run(now - 2 * this.windowMs);
      this.lastPrune = now;
    }
    const res = this.db.prepare('INSERT OR IGNORE INTO nonces (device_id, nonce, seen_at) VALUES (?, ?, ?)').run(deviceId, nonce, now);
    if (res.changes === 0) throw new ApiError(401, 'E_NONCE_REPLAY', '请求重复');
  }

  checkNonceFormat(nonce: string): void {
    if (!NONCE_RE.test(nonce)) throw new ApiError(401, 'E_BAD_SIG', 'nonce 格式不对');
  }

  /**
   * Authenticates one signed request. State answers (revoked, expired, timed out)
   * are given only to a caller who proved the device key, so they leak nothing.
   */
  verifyRequest(req: FastifyRequest): AuthContext {
    const authz = header(req, 'authorization');
    if (!authz || !/^Bearer\s+\S/i.test(authz)) throw new ApiError(401, 'E_NO_TOKEN', '缺少登录票据');
    const token = authz.replace(/^Bearer\s+/i, '').trim();
    if (!TOKEN_RE.test(token)) throw new ApiError(401, 'E_BAD_TOKEN', '票据格式不对');

    const deviceId = header(req, 'x-vdevice') ?? '';
    const ts = header(req, 'x-vts') ?? '';
    const nonce = header(req, 'x-vnonce') ?? '';
    const sig = header(req, 'x-vsig') ?? '';
    if (!deviceId || !ts || !nonce || !sig) throw new ApiError(401, 'E_BAD_SIG', '缺少签名头');
    if (!DEVICE_RE.test(deviceId)) throw new ApiError(401, 'E_BAD_SIG', '设备号格式不对');

    const session = this.db.prepare('SELECT * FROM sessions WHERE token_hash = ?').get(tokenHash(token)) as SessionRow | undefined;
    if (!session) throw new ApiError(401, 'E_NO_SESSION', '会话不存在');
    if (session.device_id !== deviceId) throw new ApiError(401, 'E_BAD_TOKEN', '票据不属于这台设备');
    const device = this.db.prepare('SELECT * FROM devices WHERE id = ?').get(deviceId) as DeviceRow | undefined;
    if (!device) throw new ApiError(401, 'E_NO_SESSION', '设备不存在');

    this.checkTs(ts);
    this.checkNonceFormat(nonce);
    const body = req.rawBody ?? Buffer.alloc(0);
    const key = this.keyOf(device);
    const good = (p: string) => verifySignature(key, device.backend, requestCanonical(req.method, p, body, ts, nonce, deviceId), sig);
    // Browsers percent-encode "'" in a query on the way out while encodeURIComponent leaves it
    // alone, so a client may have signed the unencoded form of the same address.
    if (!good(req.url) && !(req.url.includes('%27') && good(req.url.replaceAll('%27', "'")))) {
      throw new ApiError(401, 'E_BAD_SIG', '签名校验失败');
    }
    this.useNonce(deviceId, nonce);

    const now = this.now();
    if (device.status === 'revoked') throw new ApiError(401, 'E_DEVICE_REVOKED', '本设备已被管理员撤销');
    if (device.status !== 'approved') throw new ApiError(403, 'E_DEVICE_PENDING', '设备还没被批准');
    if (session.end_reason === 'heartbeat_timeout') throw new ApiError(401, 'E_HEARTBEAT_TIMEOUT', '心跳超时，会话已结束');
    if (session.revoked) throw new ApiError(401, 'E_REVOKED', '会话已被结束');
    if (now >= session.expires_at) throw new ApiError(401, 'E_EXPIRED', '会话已过期');
    const heartbeatTtl = policyNumber(readPolicy(this.db), 'heartbeat_ttl_sec') * 1000;
    if (now - session.last_heartbeat > heartbeatTtl) {
      this.db.prepare("UPDATE sessions SET end_reason = 'heartbeat_timeout' WHERE id = ?").run(session.id);
      throw new ApiError(401, 'E_HEARTBEAT_TIMEOUT', '心跳超时，会话已结束');
    }

    const employee = this.db.prepare('SELECT * FROM employees WHERE code = ?').get(session.employee_code) as Employee | undefined;
    if (!employee) throw new ApiError(401, 'E_NO_SESSION', '员工不存在');
    this.db.prepare('UPDATE devices SET last_seen_at = ? WHERE id = ?').run(now, device.id);
    return { employee, device, session };
  }

  forget(deviceId: string): void {
    this.keys.delete(deviceId);
  }
}
