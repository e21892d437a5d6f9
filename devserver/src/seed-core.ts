import crypto from 'node:crypto';
import type { Db } from './db.ts';
import { Rng, DAY_MS } from './rng.ts';
import { seedPolicy } from './policy.ts';
import { parsePublicKey, randomId, randomToken } from './signing.ts';
import { tokenHash } from './auth.ts';

export const EMPLOYEES: { code: string; name: string; role: string }[] = [
  { code: 'ADMIN-001', name: '系统管理员', role: 'admin' },
  { code: 'OP-001', name: '张伟', role: 'operator' },
  { code: 'OP-002', name: '王芳', role: 'operator' },
  { code: 'OP-003', name: '李娜', role: 'operator' },
  { code: 'OP-004', name: '刘洋', role: 'operator' },
  { code: 'OP-005', name: '陈静', role: 'operator' },
  { code: 'OP-006', name: '杨磊', role: 'operator' },
  { code: 'OP-007', name: '赵敏', role: 'operator' },
  { code: 'OP-008', name: '黄强', role: 'operator' },
];

/** Employees, policy, and a history of devices, sessions and audit entries for the console. */
export function seedCore(db: Db, now: number): void {
  const rng = new Rng(7);
  const putEmp = db.prepare('INSERT OR IGNORE INTO employees (code, name, role) VALUES (?, ?, ?)');
  for (const e of EMPLOYEES) putEmp.run(e.code, e.name, e.role);
  seedPolicy(db);

  // Keys of seeded devices are thrown away: these devices can be approved or revoked
  // in the console but never sign in.
  const putDev = db.prepare(`INSERT INTO devices (id, employee_code, device_name, pubkey_pem, fp, backend, tpm_backed, status, created_at, last_seen_at)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const putSes = db.prepare(`INSERT INTO sessions (id, token_hash, employee_code, device_id, created_at, expires_at, last_heartbeat, revoked, end_reason)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const putAudit = db.prepare('INSERT INTO audit (ts, actor, action, target, detail) VALUES (?, ?, ?, ?, ?)');
  const plan: [string, string, 'software' | 'tpm', string][] = [
    ['OP-001', 'OP001-LAPTOP', 'tpm', 'approved'],
    ['OP-002', 'WANGF-PC', 'tpm', 'approved'],
    ['OP-003', 'LINA-DESK', 'software', 'approved'],
    ['OP-004', 'LIUY-NB', 'software', 'pending'],
    ['OP-005', 'CHENJ-PC', 'tpm', 'pending'],
    ['OP-006', 'YANGL-OLD', 'software', 'revoked'],
    ['ADMIN-001', 'ADMIN-WS', 'tpm', 'approved'],
  ];
  plan.forEach(([code, name, backend, status], i) => {
    const pair = backend === 'tpm'
      ? crypto.generateKeyPairSync('ec', { namedCurve: 'prime256v1' })
      : crypto.generateKeyPairSync('ed25519');
    const parsed = parsePublicKey(pair.publicKey.export({ type: 'spki', format: 'pem' }).toString());
    if ('error' in parsed) throw new Error(parsed.error);
    const created = now - (30 - i * 3) * DAY_MS;
    const seen = status === 'pending' ? null : now - rng.int(1, 72) * 3_600_000;
    const id = randomId('dev_');
    putDev.run(id, code, name, parsed.pem, parsed.fp, backend, backend === 'tpm' ? 1 : 0, status, created, seen);
    putAudit.run(created, code, 'device.register', id, `${name} · ${backend} · fp=${parsed.fp.slice(0, 12)}`);
    if (status !== 'pending') putAudit.run(created + 600_000, 'ADMIN-001', 'device.approve', id, `${code} ${name}`);
    if (status === 'revoked') putAudit.run(created + 5 * DAY_MS, 'ADMIN-001', 'device.revoke', id, `${code} ${name} · 离职回收`);
    if (status !== 'pending' && seen !== null) {
      for (let k = 0; k < 2; k++) {
        const start = seen - k * DAY_MS - 3_600_000;
        putSes.run(randomId('ses_'), tokenHash(randomToken()), code, id, start, start + 8 * 3_600_000, start + 3_000_000, status === 'revoked' ? 1 : 0, 'ended');
      }
    }
  });
  putAudit.run(now - 20 * DAY_MS, 'ADMIN-001', 'policy.set', 'heartbeat_ttl_sec', '120 → 90');
  putAudit.run(now - 12 * DAY_MS, 'ADMIN-001', 'session.kick', 'ses_seeded', 'OP-002 WANGF-PC');
}
