import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { requireAdmin, type DeviceRow } from '../auth.ts';
import { audit } from '../db.ts';
import { ApiError, list } from '../envelope.ts';
import { checkPolicyValue, policyNumber, readPolicy } from '../policy.ts';

/** Which device states each action starts from, and where it leads. */
const ACTIONS: Record<string, { from: string[]; to: string; hint: string }> = {
  approve: { from: ['pending'], to: 'approved', hint: '只有待审批的设备可以批准' },
  revoke: { from: ['pending', 'approved'], to: 'revoked', hint: '设备已经是撤销状态' },
  restore: { from: ['revoked'], to: 'approved', hint: '只有已撤销的设备可以恢复' },
};

export function adminRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, config, verifier } = ctx;

  api.get('/api/admin/devices', async (req) => {
    requireAdmin(req);
    const rows = db.prepare(`SELECT d.id, d.employee_code, e.name AS employee_name, d.device_name, d.tpm_backed, d.backend, d.status,
        d.fp, d.created_at, d.last_seen_at
      FROM devices d LEFT JOIN employees e ON e.code = d.employee_code
      ORDER BY CASE d.status WHEN 'pending' THEN 0 ELSE 1 END, d.created_at DESC`).all() as Record<string, unknown>[];
    const data = rows.map(({ last_seen_at, ...r }) => ({
      ...r,
      tpm_backed: r.tpm_backed === 1,
      ...(last_seen_at === null ? {} : { last_seen_at }),
    }));
    return list(data, data.length);
  });

  api.post('/api/admin/device/:action', {
    schema: { body: { type: 'object', required: ['deviceId'], properties: { deviceId: { type: 'string', minLength: 1, maxLength: 64 } } } },
  }, async (req) => {
    const auth = requireAdmin(req);
    const action = (req.params as { action: string }).action;
    const rule = ACTIONS[action];
    if (!rule) throw new ApiError(404, 'E_BAD_ACTION', '动作只能是 approve、revoke、restore');
    const { deviceId } = req.body as { deviceId: string };
    const device = db.prepare('SELECT * FROM devices WHERE id = ?').get(deviceId) as DeviceRow | undefined;
    if (!device) throw new ApiError(404, 'E_NO_DEVICE', '没有这台设备');
    if (action === 'revoke' && device.id === auth.device.id) {
      throw new ApiError(409, 'E_SELF_REVOKE', '不能撤销自己正在使用的设备');
    }
    if (!rule.from.includes(device.status)) throw new ApiError(409, 'E_BAD_STATE', `${rule.hint}（当前：${device.status}）`);
    const now = config.now();
    let ended = 0;
    db.transaction(() => {
      db.prepare('UPDATE devices SET status = ? WHERE id = ?').run(rule.to, device.id);
      if (action === 'revoke') {
        ended = db.prepare("UPDATE sessions SET revoked = 1, end_reason = COALESCE(end_reason, 'device_revoked') WHERE device_id = ? AND revoked = 0")
          .run(device.id).changes;
      }
      audit(db, now, auth.employee.code, `device.${action}`, device.id,
        `${device.employee_code} ${device.device_name} · ${device.status} → ${rule.to}${action === 'revoke' ? ` · 结束 ${ended} 个会话` : ''}`);
    })();
    verifier.forget(device.id);
    return { ok: true, status: rule.to, endedSessions: ended };
  });

  api.get('/api/admin/sessions', async (req) => {
    requireAdmin(req);
    const now = config.now();
    const heartbeatTtl = policyNumber(readPolicy(db), 'heartbeat_ttl_sec') * 1000;
    const rows = db.prepare(`SELECT s.id, s.employee_code, e.name AS employee_name, s.device_id, d.device_name, s.created_at, s.expires_at,
        s.last_heartbeat, s.revoked, s.end_reason
      FROM sessions s LEFT JOIN employees e ON e.code = s.employee_code LEFT JOIN devices d ON d.id = s.device_id
      ORDER BY s.created_at DESC LIMIT 200`).all() as Record<string, any>[];
    const data = rows.map(({ revoked, end_reason, ...r }) => {
      const state = revoked ? 'revoked'
        : end_reason === 'heartbeat_timeout' || (!end_reason && now - r.last_heartbeat > heartbeatTtl) ? 'timeout'
          : end_reason ? 'ended'
            : now >= r.expires_at ? 'expired' : 'active';
      // "revoked" tells the console the session can no longer be used, whatever ended it.
      return { ...r, revoked: state !== 'active', state };
    });
    return list(data, data.length);
  });

  api.post('/api/admin/kick', {
    schema: { body: { type: 'object', required: ['sessionId'], properties: { sessionId: { type: 'string', minLength: 1, maxLength: 64 } } } },
  }, async (req) => {
    const auth = requireAdmin(req);
    const { sessionId } = req.body as { sessionId: string };
    // Never answer a session-ending code here: the client would drop the administrator's own session.
    const row = db.prepare('SELECT s.*, d.device_name FROM sessions s LEFT JOIN devices d ON d.id = s.device_id WHERE s.id = ?')
      .get(sessionId) as { id: string; employee_code: string; device_name: string; revoked: number } | undefined;
    if (!row) throw new ApiError(404, 'E_NOT_FOUND', '没有这个会话');
    if (row.id === auth.session.id) throw new ApiError(409, 'E_SELF_KICK', '不能踢自己当前的会话，请用「退出」');
    if (row.revoked) throw new ApiError(409, 'E_BAD_STATE', '会话已经结束');
    const now = config.now();
    db.prepare("UPDATE sessions SET revoked = 1, end_reason = 'kicked' WHERE id = ?").run(row.id);
    audit(db, now, auth.employee.code, 'session.kick', row.id, `${row.employee_code} ${row.device_name ?? ''}`.trim());
    return { ok: true };
  });

  api.get('/api/admin/audit', {
    schema: { querystring: { type: 'object', properties: { limit: { type: 'integer', minimum: 1, maximum: 1000 } } } },
  }, async (req) => {
    requireAdmin(req);
    const limit = (req.query as { limit?: number }).limit ?? 100;
    const rows = db.prepare('SELECT id, ts, actor, action, target, detail FROM audit ORDER BY ts DESC, id DESC LIMIT ?').all(limit) as unknown[];
    const total = (db.prepare('SELECT COUNT(*) AS n FROM audit').get() as { n: number }).n;
    return list(rows, total);
  });

  api.get('/api/admin/policy', async (req) => {
    requireAdmin(req);
    return { ok: true, policy: readPolicy(db) };
  });

  api.post('/api/admin/policy', {
    schema: { body: { type: 'object', required: ['changes'], properties: { changes: { type: 'object' } } } },
  }, async (req) => {
    const auth = requireAdmin(req);
    const changes = (req.body as { changes: Record<string, unknown> }).changes;
    const keys = Object.keys(changes);
    if (keys.length > 100) throw new ApiError(400, 'E_BAD_REQUEST', '一次改动太多');
    // All or nothing: every value is checked before anything is stored.
    const checked: [string, string][] = [];
    for (const key of keys) {
      const r = checkPolicyValue(key, changes[key]);
      if ('error' in r) throw new ApiError(400, r.code, r.error);
      checked.push([key, r.value]);
    }
    const before = readPolicy(db);
    const applied: Record<string, string> = {};
    const now = config.now();
    db.transaction(() => {
      for (const [key, value] of checked) {
        if (before[key] === value) continue;
        db.prepare('INSERT INTO policy (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value').run(key, value);
        audit(db, now, auth.employee.code, 'policy.set', key, `${before[key]} → ${value}`);
        applied[key] = value;
      }
    })();
    return { ok: true, applied, unchanged: checked.filter(([k]) => !(k in applied)).map(([k]) => k) };
  });
}
