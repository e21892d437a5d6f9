import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Client, DeviceKey, postJson, signedIn, startServer, type TestServer } from './helpers.ts';

describe('registration and session', () => {
  let server: TestServer;
  before(async () => { server = await startServer(); });
  after(async () => { await server.close(); });

  it('registers both key kinds, auto-approved, and answers the same device again', async () => {
    for (const backend of ['software', 'tpm'] as const) {
      const c = new Client(server, 'OP-001', new DeviceKey(backend));
      const first = await c.register('pc-' + backend);
      assert.equal(first.body.ok, true);
      assert.equal(first.body.status, 'approved');
      assert.match(first.body.deviceFp, /^[0-9a-f]{64}$/);
      const again = await c.register('pc-' + backend);
      assert.equal(again.body.deviceId, first.body.deviceId);
    }
  });

  it('changes nothing when a known key registers again, unsigned', async () => {
    const key = new DeviceKey('software');
    const owner = new Client(server, 'OP-005', key);
    const first = await owner.register('前台电脑');
    assert.equal(first.body.ok, true);
    // Anyone who has seen the public key can send it again, under any name.
    const again = await new Client(server, 'OP-005', key).register('\u202emoc.live');
    assert.deepEqual(
      [again.body.deviceId, again.body.status, again.body.deviceFp],
      [first.body.deviceId, first.body.status, first.body.deviceFp],
    );
    await owner.openSession();
    assert.equal((await owner.get('/api/me')).body.device.name, '前台电脑');
  });

  it('stores device names without control or bidirectional characters', async () => {
    const cases: [string, string][] = [
      ['办公电脑', '办公电脑'],
      ['pc\u202egnp.exe', 'pcgnp.exe'],
      ['\u2066evil\u2069 laptop', 'evil laptop'],
      ['a\u202a\u202b\u202c\u202d\u202e\u2067\u2068\u200e\u200f\u061cb', 'ab'],
      ['tab\there\nnewline\u007f', 'tabherenewline'],
      ['\u202e\u200f', 'unnamed'],
      ['מחשב العربية', 'מחשב العربية'],
    ];
    for (const [given, stored] of cases) {
      const c = new Client(server, 'OP-006', new DeviceKey('software'));
      assert.equal((await c.register(given)).body.ok, true, given);
      await c.openSession();
      assert.equal((await c.get('/api/me')).body.device.name, stored, JSON.stringify(given));
    }
  });

  it('refuses bad registrations', async () => {
    const key = new DeviceKey('software');
    const cases: [string, Record<string, unknown>, string][] = [
      ['unknown employee', { employeeCode: 'OP-999', pubkeyPem: key.pubkeyPem, deviceName: 'x', tpmBacked: false }, 'E_NO_EMPLOYEE'],
      ['not a key', { employeeCode: 'OP-001', pubkeyPem: 'hello', deviceName: 'x', tpmBacked: false }, 'E_BAD_PUBKEY'],
      ['tpm claim with an Ed25519 key', { employeeCode: 'OP-001', pubkeyPem: key.pubkeyPem, deviceName: 'x', tpmBacked: true }, 'E_BAD_PUBKEY'],
      ['missing key', { employeeCode: 'OP-001' }, 'E_BAD_REQUEST'],
    ];
    for (const [name, body, code] of cases) {
      const a = await postJson(server.base, '/api/device/register', body);
      assert.equal(a.body.ok, false, name);
      assert.equal(a.body.code, code, name);
    }
  });

  it('opens a session only with a good signature, fresh nonce and own device', async () => {
    const c = new Client(server, 'OP-002', new DeviceKey('tpm'));
    await c.register();
    const nonce = '0f8fad5b-d9cb-469f-a165-70867728950e';
    assert.equal((await c.openSession({ nonce })).body.ok, true);
    assert.equal(c.role, 'operator');
    assert.ok(c.expiresAt > server.now());
    const cases: [string, Parameters<Client['openSession']>[0], string][] = [
      ['replayed nonce', { nonce }, 'E_NONCE_REPLAY'],
      ['stale timestamp', { ts: server.now() - 10 * 60_000 }, 'E_EXPIRED_TS'],
      ['another key', { signer: new DeviceKey('tpm') }, 'E_BAD_SIG'],
      ['another employee', { employeeCode: 'OP-003' }, 'E_DEVICE_MISMATCH'],
      ['unknown employee', { employeeCode: 'NOPE-1' }, 'E_NO_EMPLOYEE'],
    ];
    for (const [name, opts, code] of cases) {
      const a = await c.openSession(opts);
      assert.equal(a.body.code, code, name);
    }
  });

  it('keeps a pending device out until approved', async () => {
    const pendingServer = await startServer({ autoApprove: false });
    try {
      const c = new Client(pendingServer, 'OP-004', new DeviceKey('software'));
      assert.equal((await c.register()).body.status, 'pending');
      assert.equal((await c.openSession()).body.code, 'E_DEVICE_PENDING');
      const admin = await new Client(pendingServer, 'ADMIN-001', new DeviceKey('software'));
      await admin.register();
      assert.equal((await admin.openSession()).body.code, 'E_DEVICE_PENDING', 'auto-approve off applies to administrators too');
    } finally {
      await pendingServer.close();
    }
  });
});

describe('signed requests', () => {
  let server: TestServer;
  let op: Client;
  let other: Client;
  before(async () => {
    server = await startServer();
    op = await signedIn(server, 'OP-001', 'software');
    other = await signedIn(server, 'OP-002', 'tpm');
  });
  after(async () => { await server.close(); });

  it('accepts good requests of both key kinds, with and without body and query', async () => {
    for (const c of [op, other]) {
      assert.equal((await c.get('/api/stats')).body.ok, true);
      assert.equal((await c.post('/api/heartbeat', {})).body.ok, true);
      assert.equal((await c.get('/api/stats?page=2&pageSize=24&sort=default')).body.ok, true);
    }
    // Signed with a raw "'" that goes out as %27.
    const apostrophe = await op.get("/api/gads/ads?q=men's", { signAsGiven: true });
    assert.equal(apostrophe.body.ok, true, JSON.stringify(apostrophe.body));
  });

  it('refuses each kind of forgery with its code', async () => {
    const nonce = 'a3bb189e-8bf9-4888-9912-ace4e6543002';
    assert.equal((await op.get('/api/stats', { nonce })).body.ok, true);
    const cases: [string, () => Promise<{ status: number; body: any }>, number, string][] = [
      ['no token', () => op.get('/api/stats', { token: '' }), 401, 'E_NO_TOKEN'],
      ['malformed token', () => op.get('/api/stats', { token: 'abc' }), 401, 'E_BAD_TOKEN'],
      ['unknown token', () => op.get('/api/stats', { token: 'A'.repeat(43) }), 401, 'E_NO_SESSION'],
      ['replayed nonce', () => op.get('/api/stats', { nonce }), 401, 'E_NONCE_REPLAY'],
      ['stale timestamp', () => op.get('/api/stats', { ts: server.now() - 6 * 60_000 }), 401, 'E_EXPIRED_TS'],
      ['future timestamp', () => op.get('/api/stats', { ts: server.now() + 6 * 60_000 }), 401, 'E_EXPIRED_TS'],
      ['wrong signature', () => op.get('/api/stats', { signer: new DeviceKey('software') }), 401, 'E_BAD_SIG'],
      ['signature of another device', () => op.get('/api/stats', { signer: other.key }), 401, 'E_BAD_SIG'],
      ['token used by another device', () => other.get('/api/stats', { token: op.token }), 401, 'E_BAD_TOKEN'],
      ['body changed after signing', () => op.post('/api/heartbeat', {}, { sentBody: '{"x":1}' }), 401, 'E_BAD_SIG'],
      ['query changed after signing', () => op.get('/api/stats?page=1', { sentPath: '/api/stats?page=2' }), 401, 'E_BAD_SIG'],
    ];
    for (const [name, send, status, code] of cases) {
      const a = await send();
      assert.equal(a.body.ok, false, name);
      assert.equal(a.body.code, code, name);
      assert.equal(a.status, status, name);
    }
    // None of the refusals harmed the real session.
    assert.equal((await op.get('/api/stats')).body.ok, true);
  });

  it('answers /api/me with policy and a filled-in watermark', async () => {
    const me = (await other.get('/api/me')).body;
    assert.equal(me.ok, true);
    assert.equal(me.employee.code, 'OP-002');
    assert.equal(me.device.tpmBacked, true);
    assert.equal(me.policy.idle_lock_sec, 1800);
    assert.equal(me.policy.capture_protect_levels, 'L3');
    assert.equal(me.watermark.opacity, 0.08);
    assert.match(me.watermark.text, /王芳 OP-002 · test-pc · \d{4}-\d\d-\d\d \d\d:\d\d/);
    assert.doesNotMatch(me.watermark.text, /\{/);
  });

  it('ends sessions on expiry and on a missed heartbeat', async () => {
    const c = await signedIn(server, 'OP-005');
    server.advance(80_000);
    assert.equal((await c.post('/api/heartbeat', {})).body.ok, true);
    server.advance(80_000);
    assert.equal((await c.get('/api/stats')).body.ok, true, 'the heartbeat 80 s ago keeps it alive');
    server.advance(11_000);
    const late = await c.get('/api/stats');
    assert.deepEqual([late.status, late.body.code], [401, 'E_HEARTBEAT_TIMEOUT']);
    assert.equal((await c.post('/api/heartbeat', {})).body.code, 'E_HEARTBEAT_TIMEOUT', 'a timed-out session stays ended');

    server.ctx.db.prepare("UPDATE policy SET value = '60' WHERE key = 'session_ttl_sec'").run();
    const d = await signedIn(server, 'OP-006');
    server.ctx.db.prepare("UPDATE policy SET value = '28800' WHERE key = 'session_ttl_sec'").run();
    server.advance(59_000);
    assert.equal((await d.get('/api/stats')).body.ok, true);
    server.advance(2_000);
    const expired = await d.get('/api/stats');
    assert.deepEqual([expired.status, expired.body.code], [401, 'E_EXPIRED']);
    // Other clients were signed in before the clock moved; give them fresh sessions.
    await op.openSession();
    await other.openSession();
  });

  it('answers unknown API paths in the envelope', async () => {
    const a = await op.get('/api/nothing-here');
    assert.deepEqual([a.status, a.body.ok, a.body.code], [404, false, 'E_NOT_FOUND']);
  });
});

/** GET with the path sent byte for byte: fetch would normalise "." segments and "%2e%2e". */
function rawGet(base: string, p: string, headers: Record<string, string> = {}): Promise<{ status: number; body: string }> {
  const { hostname, port } = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, path: p, method: 'GET', headers }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('authentication follows the path the router routes', () => {
  let server: TestServer;
  let dist: string;
  before(async () => {
    // With the UI served, its catch-all route takes every path the API routes do not.
    dist = fs.mkdtempSync(path.join(os.tmpdir(), 'vantor-dist-'));
    fs.writeFileSync(path.join(dist, 'index.html'), '<!doctype html><div id="root"></div>');
    server = await startServer({ distDir: dist });
  });
  after(async () => {
    await server.close();
    fs.rmSync(dist, { recursive: true, force: true });
  });

  it('never answers an API route without a session, however its path is spelled', async () => {
    // [path, routes to an API handler]: those must ask for the token; the others are refused.
    const cases: [string, boolean][] = [
      ['/%61pi/stats', true],
      ['/%61%70%69/stats', true],
      ['/api/stat%73', true],
      ['/%61pi/admin/devices', true],
      ['/%61pi/today', true],
      ['/api%2fstats', false],
      ['//api/stats', false],
      ['/api//stats', false],
      ['/api/./stats', false],
      ['/./api/stats', false],
      ['/api/%2e/stats', false],
      ['/api/%2e%2e/api/stats', false],
      ['/x/../api/stats', false],
      ['/x/%2e%2e/api/stats', false],
      ['/API/stats', false],
      ['/Api/Stats', false],
      ['/api/STATS', false],
      ['/%41PI/stats', false],
    ];
    for (const [p, routed] of cases) {
      const a = await rawGet(server.base, p);
      assert.doesNotMatch(a.body, /"ok":true/, p);
      if (routed) {
        assert.equal(a.status, 401, p);
        assert.equal(JSON.parse(a.body).code, 'E_NO_TOKEN', p);
      } else {
        assert.ok(a.status >= 400 && a.status < 500, `${p}: ${a.status}`);
      }
    }
  });

  it('still serves a signed request whatever spelling it signed', async () => {
    const c = await signedIn(server, 'OP-007');
    const a = await c.get('/%61pi/stats', { signAsGiven: true });
    assert.equal(a.body.ok, true, JSON.stringify(a.body));
  });
});
