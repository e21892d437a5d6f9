import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Client, DeviceKey, signedIn, startServer, type TestServer } from './helpers.ts';

/** Polls until `check` gives a value; generous limit, since CI machines may be slow. */
async function until<T>(what: string, check: () => Promise<T | undefined>, limitMs = 20_000): Promise<T> {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await check();
    if (v !== undefined) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(10);
  }
}

describe('administration', () => {
  let server: TestServer;
  let admin: Client;
  let op: Client;
  before(async () => {
    server = await startServer();
    admin = await signedIn(server, 'ADMIN-001', 'tpm');
    op = await signedIn(server, 'OP-001');
  });
  after(async () => { await server.close(); });

  it('refuses administrator endpoints to others with E_NOT_ADMIN', async () => {
    const calls: [string, string, unknown?][] = [
      ['GET', '/api/admin/devices'], ['GET', '/api/admin/sessions'], ['GET', '/api/admin/audit?limit=10'],
      ['GET', '/api/admin/policy'], ['POST', '/api/admin/policy', { changes: { idle_lock_sec: '60' } }],
      ['POST', '/api/admin/device/approve', { deviceId: op.deviceId }], ['POST', '/api/admin/kick', { sessionId: 'x' }],
      ['POST', '/api/sync/run', { sources: 'gads', skipCollect: false }],
    ];
    for (const [method, path, body] of calls) {
      const a = await op.request(method, path, body);
      assert.deepEqual([a.status, a.body.ok, a.body.code], [403, false, 'E_NOT_ADMIN'], path);
    }
    assert.equal((await op.get('/api/me')).body.policy.idle_lock_sec, 1800, 'nothing changed');
  });

  it('revokes a device, which ends its sessions, and restores it', async () => {
    const victim = await signedIn(server, 'OP-002');
    const second = new Client(server, 'OP-002', victim.key);
    second.deviceId = victim.deviceId;
    await second.openSession();
    const devices = (await admin.get('/api/admin/devices')).body.data;
    const row = devices.find((d: any) => d.id === victim.deviceId);
    assert.deepEqual([row.status, row.employee_code, row.employee_name, row.tpm_backed], ['approved', 'OP-002', '王芳', false]);

    const r = await admin.post('/api/admin/device/revoke', { deviceId: victim.deviceId });
    assert.deepEqual([r.body.ok, r.body.endedSessions], [true, 2]);
    for (const c of [victim, second]) {
      const a = await c.get('/api/stats');
      assert.deepEqual([a.status, a.body.code], [401, 'E_DEVICE_REVOKED']);
    }
    assert.equal((await victim.openSession()).body.code, 'E_DEVICE_REVOKED');
    assert.equal((await victim.register()).body.status, 'revoked', 'registering again does not undo a revocation');

    const refusals: [string, string, string][] = [
      ['revoke', victim.deviceId, 'E_BAD_STATE'], ['approve', victim.deviceId, 'E_BAD_STATE'],
      ['revoke', admin.deviceId, 'E_SELF_REVOKE'], ['restore', 'dev_nope', 'E_NO_DEVICE'], ['explode', victim.deviceId, 'E_BAD_ACTION'],
    ];
    for (const [action, id, code] of refusals) {
      const a = await admin.post(`/api/admin/device/${action}`, { deviceId: id });
      assert.equal(a.body.code, code, `${action} ${id}`);
      assert.ok(a.body.hint, 'refusals explain themselves');
    }
    assert.equal((await admin.post('/api/admin/device/restore', { deviceId: victim.deviceId })).body.ok, true);
    assert.equal((await victim.get('/api/stats')).body.code, 'E_REVOKED', 'old sessions stay ended');
    assert.equal((await victim.openSession()).body.ok, true);
    assert.equal((await victim.get('/api/stats')).body.ok, true);
  });

  it('lists and kicks sessions', async () => {
    const target = await signedIn(server, 'OP-003');
    const sessions = (await admin.get('/api/admin/sessions')).body.data;
    const mine = sessions.find((s: any) => s.employee_name === '李娜' && !s.revoked);
    assert.ok(mine && mine.device_name === 'test-pc' && mine.expires_at > mine.created_at);
    assert.equal((await admin.post('/api/admin/kick', { sessionId: mine.id })).body.ok, true);
    const a = await target.get('/api/stats');
    assert.deepEqual([a.status, a.body.code], [401, 'E_REVOKED']);
    const own = sessions.find((s: any) => s.employee_name === '系统管理员' && !s.revoked);
    const cases: [string, string, number][] = [[own.id, 'E_SELF_KICK', 409], ['ses_nope', 'E_NOT_FOUND', 404], [mine.id, 'E_BAD_STATE', 409]];
    for (const [id, code, status] of cases) {
      const k = await admin.post('/api/admin/kick', { sessionId: id });
      assert.deepEqual([k.status, k.body.code], [status, code], id);
    }
    assert.equal((await admin.get('/api/stats')).body.ok, true, 'refused kicks leave the administrator signed in');
  });

  it('approves a pending device, which can then sign in', async () => {
    const strict = await startServer({ autoApprove: false });
    try {
      // Approval needs an administrator who is already in; let the seeded policy stand and approve one directly.
      const adminKey = new DeviceKey('software');
      const boss = new Client(strict, 'ADMIN-001', adminKey);
      await boss.register();
      strict.ctx.db.prepare("UPDATE devices SET status = 'approved' WHERE id = ?").run(boss.deviceId);
      await boss.openSession();
      const c = new Client(strict, 'OP-004', new DeviceKey('tpm'));
      assert.equal((await c.register()).body.status, 'pending');
      assert.ok((await boss.get('/api/stats')).body.devicesPending >= 1);
      assert.equal((await boss.post('/api/admin/device/approve', { deviceId: c.deviceId })).body.ok, true);
      assert.equal((await c.openSession()).body.ok, true);
      assert.equal((await c.get('/api/me')).body.device.tpmBacked, true);
    } finally {
      await strict.close();
    }
  });

  it('changes the policy all-or-nothing, with an audit entry per change', async () => {
    const before = (await admin.get('/api/admin/policy')).body.policy;
    assert.equal(before.watermark_opacity, '0.08');
    assert.equal(before.collect_time, '06:00');
    const bad: [Record<string, unknown>, string][] = [
      [{ idle_lock_sec: '120', heartbeat_ttl_sec: '5' }, 'E_BAD_VALUE'],
      [{ page_size_cap: 'abc' }, 'E_BAD_VALUE'],
      [{ remote_risk_action: 'explode' }, 'E_BAD_VALUE'],
      [{ no_such_key: '1' }, 'E_BAD_KEY'],
      [{ watermark_text: '' }, 'E_LOCKED_KEY'],
      [{ capture_protect_levels: 'off' }, 'E_LOCKED_KEY'],
      [{ session_ttl_sec: '' }, 'E_BAD_VALUE'],
    ];
    for (const [changes, code] of bad) assert.equal((await admin.post('/api/admin/policy', { changes })).body.code, code, JSON.stringify(changes));
    assert.deepEqual((await admin.get('/api/admin/policy')).body.policy, before, 'refused saves store nothing');

    const saved = (await admin.post('/api/admin/policy', {
      changes: { idle_lock_sec: '120', watermark_text: '{code}@{device}', watermark_opacity: '0.12', export_enabled: '1', collect_gads_max: '' },
    })).body;
    assert.equal(saved.ok, true);
    assert.deepEqual(Object.keys(saved.applied).sort(), ['collect_gads_max', 'idle_lock_sec', 'watermark_opacity', 'watermark_text']);
    assert.deepEqual(saved.unchanged, ['export_enabled']);
    const me = (await op.get('/api/me')).body;
    assert.deepEqual([me.policy.idle_lock_sec, me.watermark.text, me.watermark.opacity], [120, 'OP-001@test-pc', 0.12]);

    const auditLog = (await admin.get('/api/admin/audit?limit=4')).body.data;
    assert.equal(auditLog.length, 4);
    assert.ok(auditLog.every((e: any) => e.action === 'policy.set' && e.id && e.ts && e.detail.includes('→')));
    assert.ok(auditLog[0].ts >= auditLog[3].ts, 'newest first');
    assert.equal((await admin.get('/api/admin/audit?limit=0')).body.code, 'E_BAD_QUERY');
  });
});

describe('jobs, sync and summaries', () => {
  let server: TestServer;
  let admin: Client;
  let op: Client;
  before(async () => {
    server = await startServer({ jobSpeed: 1000 });
    admin = await signedIn(server, 'ADMIN-001');
    op = await signedIn(server, 'OP-001');
  });
  after(async () => { await server.close(); });

  it('runs a queued job through its phases to succeeded, with a report', async () => {
    const reportsBefore = (await op.get('/api/reports')).body.total;
    const made = await op.post('/api/jobs', { kind: 'deep', engine: 'gac2_single', params: { domain: 'GlowShop.com', max: 120 } });
    assert.equal(made.body.ok, true);
    const id = made.body.jobId;
    assert.equal((await op.get('/api/jobs')).body.data[0].id, id, 'newest first');
    const seen = new Set<string>();
    const detail = await until('job to finish', async () => {
      const d = (await op.get(`/api/jobs/${id}`)).body;
      seen.add(d.job.state);
      const p = JSON.parse(d.job.progress_json);
      assert.equal(typeof p.phase, 'string');
      if (p.pct !== undefined) assert.ok(p.pct >= 0 && p.pct <= 100 && p.current <= p.total);
      return ['succeeded', 'failed'].includes(d.job.state) ? d : undefined;
    });
    assert.equal(detail.job.state, 'succeeded');
    assert.deepEqual(JSON.parse(detail.job.progress_json), { phase: 'done', current: 120, total: 120, pct: 100, etaSec: 0 });
    const types = detail.events.map((e: any) => e.type);
    for (const t of ['queued', 'phase', 'log', 'file', 'done']) assert.ok(types.includes(t), t);
    const file = JSON.parse(detail.events.find((e: any) => e.type === 'file').payload).path;
    assert.match(file, /^reports\/gac2_single-glowshop\.com-/);
    const reports = (await op.get('/api/reports')).body;
    assert.equal(reports.total, reportsBefore + 1);
    assert.equal(reports.data[0].path, file);
  });

  it('fails, cancels and refuses jobs as asked', async () => {
    const failing = (await op.post('/api/jobs', { kind: 'deep', engine: 'gac2_single', params: { domain: 'fail.example.com' } })).body.jobId;
    const failed = await until('job to fail', async () => {
      const d = (await op.get(`/api/jobs/${failing}`)).body;
      return d.job.state === 'failed' ? d : undefined;
    });
    assert.ok(failed.events.some((e: any) => e.type === 'error' && JSON.parse(e.payload).line.includes('429')));
    assert.equal((await op.post(`/api/jobs/${failing}/cancel`)).body.code, 'E_JOB_DONE');
    const refusals: [unknown, string][] = [
      [{ kind: 'nuke', engine: 'gac2_single', params: {} }, 'E_BAD_KIND'],
      [{ kind: 'deep', engine: 'v8', params: {} }, 'E_BAD_ENGINE'],
      [{ kind: 'deep', engine: 'gac2_single', params: { domain: '../../etc/passwd' } }, 'E_BAD_DOMAIN'],
      [{ kind: 'deep', engine: 'gac2_single', params: { max: 0 } }, 'E_BAD_REQUEST'],
    ];
    for (const [body, code] of refusals) assert.equal((await op.post('/api/jobs', body)).body.code, code, JSON.stringify(body));
    assert.equal((await op.get('/api/jobs/job_nope')).body.code, 'E_NOT_FOUND');
  });

  it('starts a sync as administrator that adds rows seen by runs, today and stats', async () => {
    const statsBefore = (await op.get('/api/stats')).body;
    const res = await admin.post('/api/sync/run', { sources: 'adheart,gads', skipCollect: false });
    assert.equal(res.body.ok, true);
    assert.ok(Number.isInteger(res.body.pid));
    const runs = await until('runs to finish', async () => {
      const list = (await op.get('/api/sync/runs?limit=20')).body.data;
      const mine = list.filter((r: any) => res.body.runIds.includes(r.id));
      return mine.length === 2 && mine.every((r: any) => r.status === 'succeeded') ? list : undefined;
    });
    assert.deepEqual(runs.slice(0, 2).map((r: any) => r.id).sort(), [...res.body.runIds].sort(), 'newest first');
    assert.ok(runs.slice(0, 2).every((r: any) => r.new_rows > 0 && r.ended_at >= r.started_at && r.log_path));
    const gadsRun = runs.find((r: any) => r.source === 'gads' && res.body.runIds.includes(r.id));
    const today = (await op.get('/api/today')).body;
    assert.equal(today.gads.newCards, gadsRun.new_rows);
    assert.equal(today.sources.gads.at, gadsRun.ended_at);
    assert.ok(today.gads.top.length > 0 && today.adheart.top.length > 0);
    assert.ok(today.adheart.top.every((p: any, i: number, a: any[]) => i === 0 || a[i - 1].opportunity_score >= p.opportunity_score));
    const statsAfter = (await op.get('/api/stats')).body;
    assert.equal(statsAfter.cards, statsBefore.cards + gadsRun.new_rows);
    assert.ok(statsAfter.ads > statsBefore.ads);
    assert.equal((await admin.post('/api/sync/run', { sources: 'gads,tiktok' })).body.code, 'E_BAD_SOURCES');
  });

  it('counts stats from the data', async () => {
    const db = server.ctx.db;
    const n = (sql: string) => (db.prepare(sql).get() as { n: number }).n;
    const s = (await op.get('/api/stats')).body;
    assert.deepEqual(
      [s.ads, s.domains, s.advertisers, s.jobs, s.devicesPending],
      [n('SELECT COUNT(*) AS n FROM gads_ads'), n('SELECT COUNT(*) AS n FROM domains'), n('SELECT COUNT(DISTINCT ar_id) AS n FROM gads_ads'),
        n('SELECT COUNT(*) AS n FROM jobs'), n("SELECT COUNT(*) AS n FROM devices WHERE status = 'pending'")],
    );
    assert.ok(s.links >= s.advertisers && s.devicesPending >= 2);
  });
});

describe('sync at demo pace', () => {
  it('refuses a second start while a source is still running', async () => {
    const server = await startServer({ jobSpeed: 1 });
    try {
      const admin = await signedIn(server, 'ADMIN-001');
      assert.equal((await admin.post('/api/sync/run', { sources: 'gads', skipCollect: true })).body.ok, true);
      const again = await admin.post('/api/sync/run', { sources: 'adheart,gads', skipCollect: false });
      assert.deepEqual([again.status, again.body.code], [409, 'E_SYNC_BUSY']);
      const running = (await admin.get('/api/sync/runs?limit=1')).body.data[0];
      assert.deepEqual([running.status, running.ended_at], ['running', undefined]);
    } finally {
      await server.close();
    }
  });
});
