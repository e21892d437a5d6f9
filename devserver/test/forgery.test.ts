import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { DeviceKey, signedIn, startServer, type Client, type TestServer } from './helpers.ts';

describe('forged requests learn nothing and spend nothing', () => {
  let server: TestServer;
  before(async () => { server = await startServer(); });
  after(async () => { await server.close(); });

  it('answers a forger E_BAD_SIG whatever state the session or device is in', async () => {
    const forger = new DeviceKey('software');
    const states: [string, (c: Client) => void, string][] = [
      ['device revoked', (c) => { server.ctx.db.prepare("UPDATE devices SET status = 'revoked' WHERE id = ?").run(c.deviceId); }, 'E_DEVICE_REVOKED'],
      ['session kicked', (c) => { server.ctx.db.prepare("UPDATE sessions SET revoked = 1, end_reason = 'kicked' WHERE device_id = ?").run(c.deviceId); }, 'E_REVOKED'],
      ['session expired', (c) => { server.ctx.db.prepare('UPDATE sessions SET expires_at = ? WHERE device_id = ?').run(server.now() - 1, c.deviceId); }, 'E_EXPIRED'],
      ['heartbeat missed', (c) => { server.ctx.db.prepare('UPDATE sessions SET last_heartbeat = ? WHERE device_id = ?').run(server.now() - 600_000, c.deviceId); }, 'E_HEARTBEAT_TIMEOUT'],
    ];
    for (const [name, put, ownerCode] of states) {
      const c = await signedIn(server, 'OP-007');
      put(c);
      const forged = await c.get('/api/stats', { signer: forger });
      assert.deepEqual([forged.status, forged.body.code], [401, 'E_BAD_SIG'], name);
      // The key holder is told the real state.
      const own = await c.get('/api/stats');
      assert.deepEqual([own.status, own.body.code], [401, ownerCode], name);
    }
  });

  it('does not spend a nonce on a refused request, so a forger cannot block the real one', async () => {
    const c = await signedIn(server, 'OP-008');
    const nonce = crypto.randomUUID();
    const cases: [string, Parameters<Client['get']>[1]][] = [
      ['wrong key', { nonce, signer: new DeviceKey('software') }],
      ['stale timestamp', { nonce, ts: server.now() - 6 * 60_000 }],
      ['query changed after signing', { nonce, sentPath: '/api/stats?x=1' }],
    ];
    for (const [name, opts] of cases) {
      assert.equal((await c.get('/api/stats', opts)).body.ok, false, name);
    }
    assert.equal((await c.get('/api/stats', { nonce })).body.ok, true);
    assert.equal((await c.get('/api/stats', { nonce })).body.code, 'E_NONCE_REPLAY');
  });

  it('keeps nonces per device: another device may use the same one, the same device never twice', async () => {
    const a = await signedIn(server, 'OP-001');
    const b = await signedIn(server, 'OP-002', 'tpm');
    const nonce = crypto.randomUUID();
    assert.equal((await a.get('/api/stats', { nonce })).body.ok, true);
    assert.equal((await b.get('/api/stats', { nonce })).body.ok, true);
    assert.equal((await a.post('/api/heartbeat', {}, { nonce })).body.code, 'E_NONCE_REPLAY', 'another path does not make it new');
  });

  it('refuses nonces that are too short, too long or carry other characters', async () => {
    const c = await signedIn(server, 'OP-003');
    for (const nonce of ['short', 'x'.repeat(129), 'abc def ghi', 'abcdefgh|1', '../../etc/passwd']) {
      const a = await c.get('/api/stats', { nonce });
      assert.deepEqual([a.status, a.body.code], [401, 'E_BAD_SIG'], nonce);
    }
  });
});
