import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { audit } from '../db.ts';
import { ApiError } from '../envelope.ts';
import { authOf, tokenHash, type DeviceRow, type Employee } from '../auth.ts';
import { policyNumber, readPolicy } from '../policy.ts';
import { parsePublicKey, randomId, randomToken, sessionCanonical, verifySignature } from '../signing.ts';

const registerSchema = {
  body: {
    type: 'object',
    required: ['employeeCode', 'pubkeyPem'],
    properties: {
      employeeCode: { type: 'string', minLength: 1, maxLength: 64 },
      pubkeyPem: { type: 'string', minLength: 1, maxLength: 4096 },
      deviceName: { type: 'string', maxLength: 256 },
      tpmBacked: { type: 'boolean' },
    },
  },
} as const;

const sessionSchema = {
  body: {
    type: 'object',
    required: ['employeeCode', 'deviceId', 'ts', 'nonce', 'sig'],
    properties: {
      employeeCode: { type: 'string', minLength: 1, maxLength: 64 },
      deviceId: { type: 'string', minLength: 1, maxLength: 64 },
      ts: {},
      nonce: { type: 'string', minLength: 1, maxLength: 128 },
      sig: { type: 'string', minLength: 1, maxLength: 256 },
    },
  },
} as const;

export function findEmployee(ctx: AppContext, code: string): Employee | undefined {
  return ctx.db.prepare('SELECT * FROM employees WHERE code = ? COLLATE NOCASE').get(code.trim()) as Employee | undefined;
}

// Control characters have no place in a device label shown in tables and the
// watermark, nor have the bidirectional controls (embeddings, overrides,
// isolates, marks) that make a name read as another one.
const UNSHOWN = /[\u0000-\u001f\u007f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

function cleanName(name: string | undefined): string {
  const cleaned = (name ?? '').replace(UNSHOWN, '').trim().slice(0, 64);
  return cleaned || 'unnamed';
}

export function sessionRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, config, verifier } = ctx;

  api.post('/api/device/register', { config: { public: true }, schema: registerSchema }, async (req, reply) => {
    const body = req.body as { employeeCode: string; pubkeyPem: string; deviceName?: string; tpmBacked?: boolean };
    const employee = findEmployee(ctx, body.employeeCode);
    if (!employee) return reply.code(404).send({ ok: false, code: 'E_NO_EMPLOYEE', hint: '员工编号不存在' });
    const key = parsePublicKey(body.pubkeyPem);
    if ('error' in key) return reply.code(400).send({ ok: false, code: 'E_BAD_PUBKEY', hint: key.error });
    const claimsTpm = body.tpmBacked === true;
    if (claimsTpm !== (key.backend === 'tpm')) {
      return reply.code(400).send({ ok: false, code: 'E_BAD_PUBKEY', hint: claimsTpm ? 'TPM 设备应提交 P-256 公钥' : '软件密钥应为 Ed25519 公钥' });
    }
    const now = config.now();
    const name = cleanName(body.deviceName);
    const existing = db.prepare('SELECT * FROM devices WHERE employee_code = ? AND fp = ?').get(employee.code, key.fp) as DeviceRow | undefined;
    if (existing) {
      // Registering again from the sign-in screen is normal; the device keeps
      // its id, status and name. A registration is unsigned and a public key
      // is no secret, so it proves nothing and changes nothing.
      return { ok: true, deviceId: existing.id, deviceFp: existing.fp, status: existing.status };
    }
    const status = config.autoApprove ? 'approved' : 'pending';
    const id = randomId('dev_');
    db.prepare(`INSERT INTO devices (id, employee_code, device_name, pubkey_pem, fp, backend, tpm_backed, status, created_at, last_seen_at)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)`).run(id, employee.code, name, key.pem, key.fp, key.backend, key.backend === 'tpm' ? 1 : 0, status, now);
    audit(db, now, employee.code, 'device.register', id, `${name} · ${key.backend} · ${status} · fp=${key.fp.slice(0, 12)}`);
    return { ok: true, deviceId: id, deviceFp: key.fp, status };
  });

  api.post('/api/auth/session', { config: { public: true }, schema: sessionSchema }, async (req, reply) => {
    const body = req.body as { employeeCode: string; deviceId: string; ts: number | string; nonce: string; sig: string };
    const employee = findEmployee(ctx, body.employeeCode);
    if (!employee) return reply.code(404).send({ ok: false, code: 'E_NO_EMPLOYEE', hint: '员工编号不存在' });
    const device = db.prepare('SELECT * FROM devices WHERE id = ?').get(body.deviceId) as DeviceRow | undefined;
    if (!device) return reply.code(404).send({ ok: false, code: 'E_NO_DEVICE', hint: '设备未注册' });
    const ts = typeof body.ts === 'number' || typeof body.ts === 'string' ? String(body.ts) : '';
    verifier.checkTs(ts);
    verifier.checkNonceFormat(body.nonce);
    // The signed text uses the code exactly as the client sent it.
    const canonical = sessionCanonical(body.employeeCode, body.deviceId, ts, body.nonce);
    if (!verifySignature(verifier.keyOf(device), device.backend, canonical, body.sig)) {
      throw new ApiError(401, 'E_BAD_SIG', '设备签名校验失败');
    }
    verifier.useNonce(device.id, body.nonce);
    if (device.employee_code !== employee.code) {
      throw new ApiError(403, 'E_DEVICE_MISMATCH', '这台设备不是登记在这个员工名下');
    }
    if (device.status === 'revoked') throw new ApiError(403, 'E_DEVICE_REVOKED', '本设备已被管理员撤销');
    if (device.status !== 'approved') throw new ApiError(403, 'E_DEVICE_PENDING', '设备还没被批准');

    const now = config.now();
    const ttl = policyNumber(readPolicy(db), 'session_ttl_sec') * 1000;
    const token = randomToken();
    const sessionId = randomId('ses_');
    db.prepare(`INSERT INTO sessions (id, token_hash, employee_code, device_id, created_at, expires_at, last_heartbeat, revoked, end_reason)
      VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL)`).run(sessionId, tokenHash(token), employee.code, device.id, now, now + ttl, now);
    db.prepare('UPDATE devices SET last_seen_at = ? WHERE id = ?').run(now, device.id);
    audit(db, now, employee.code, 'session.open', sessionId, `${device.device_name} (${device.id})`);
    return { ok: true, token, expiresAt: now + ttl, role: employee.role, sessionId };
  });

  api.post('/api/heartbeat', async (req) => {
    const { session } = authOf(req);
    const now = config.now();
    db.prepare('UPDATE sessions SET last_heartbeat = ? WHERE id = ?').run(now, session.id);
    return { ok: true, serverTime: now, expiresAt: session.expires_at };
  });
}
