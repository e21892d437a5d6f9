import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { CONTENT_SECURITY_POLICY } from '../src/app.ts';
import { Client, DeviceKey, signedIn, startServer, type TestServer } from './helpers.ts';

const SERVER_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

describe('origin, static files and CORS', () => {
  let server: TestServer;
  let dist: string;
  before(async () => {
    dist = fs.mkdtempSync(path.join(os.tmpdir(), 'vantor-dist-'));
    fs.mkdirSync(path.join(dist, 'assets'));
    fs.writeFileSync(path.join(dist, 'index.html'), '<!doctype html><title>vantor · 广告情报</title><div id="root"></div>');
    fs.writeFileSync(path.join(dist, 'assets', 'index-abc.js'), 'console.log(1)');
    server = await startServer({ distDir: dist });
  });
  after(async () => {
    await server.close();
    fs.rmSync(dist, { recursive: true, force: true });
  });

  it('serves the built UI with the page security policy', async () => {
    for (const [p, type] of [['/', 'text/html'], ['/index.html', 'text/html'], ['/assets/index-abc.js', 'javascript']]) {
      const res = await fetch(server.base + p);
      assert.equal(res.status, 200, p);
      assert.match(res.headers.get('content-type') ?? '', new RegExp(type), p);
      assert.equal(res.headers.get('content-security-policy'), CONTENT_SECURITY_POLICY, p);
    }
    assert.match(CONTENT_SECURITY_POLICY, /frame-src https:\/\/www\.youtube\.com https:\/\/www\.youtube-nocookie\.com$/);
    for (const p of ['/missing.js', '/../package.json', '/%2e%2e/package.json']) {
      assert.equal((await fetch(server.base + p)).status, 404, p);
    }
  });

  it('answers CORS for the shell origin only, preflight with the six headers', async () => {
    const pre = await fetch(server.base + '/api/heartbeat', {
      method: 'OPTIONS',
      headers: { origin: 'vantor://app', 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,authorization,x-vdevice,x-vts,x-vnonce,x-vsig' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), 'vantor://app');
    const allowed = (pre.headers.get('access-control-allow-headers') ?? '').split(',').map((h) => h.trim()).sort();
    assert.deepEqual(allowed, ['authorization', 'content-type', 'x-vdevice', 'x-vnonce', 'x-vsig', 'x-vts']);
    // The Linux shell's origin and the Windows shell's.
    for (const origin of ['vantor://app', 'https://app.vantor.invalid']) {
      const health = await fetch(server.base + '/health', { headers: { origin } });
      assert.equal(health.headers.get('access-control-allow-origin'), origin, origin);
    }
    const stranger = await fetch(server.base + '/health', { headers: { origin: 'https://evil.example' } });
    assert.equal(stranger.headers.get('access-control-allow-origin'), null);
  });

  it('answers malformed bodies in the envelope', async () => {
    const res = await fetch(server.base + '/api/device/register', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{nope' });
    assert.deepEqual([res.status, (await res.json()).code], [400, 'E_BAD_JSON']);
  });

  it('serves the generic resource routes of the data adapter', async () => {
    const c = await signedIn(server, 'OP-008');
    const ads = (await c.get('/api/ads?page=1&pageSize=20&format=video&q=a')).body;
    assert.ok(ads.ok && ads.data.every((a: any) => a.format === 'video'));
    assert.equal((await c.get(`/api/ads/${encodeURIComponent(ads.data[0].gk)}`)).body.data.gk, ads.data[0].gk);
    const dom = (await c.get('/api/domains?page=1&pageSize=20')).body.data[0];
    assert.equal((await c.get(`/api/domains/${dom.root}`)).body.data.root, dom.root);
    const job = (await c.get('/api/jobs?page=1&pageSize=20')).body.data[0];
    assert.equal((await c.get(`/api/jobs/${job.id}`)).body.job.id, job.id);
    const rep = (await c.get('/api/reports?page=1&pageSize=20')).body.data[0];
    assert.equal((await c.get(`/api/reports/${rep.id}`)).body.data.id, rep.id);
    assert.equal((await c.get('/api/ads/none-such')).body.code, 'E_NOT_FOUND');
  });
});

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as net.AddressInfo).port;
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

describe('npm start', () => {
  it('takes its settings from the environment and never logs tokens or signatures', async () => {
    const port = await freePort();
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantor-start-'));
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts'], {
      cwd: SERVER_DIR,
      env: { ...process.env, PORT: String(port), HOST: '127.0.0.1', VANTOR_DATA_DIR: dataDir, VANTOR_AUTO_APPROVE: '0', VANTOR_LOG: 'info' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    try {
      const base = `http://127.0.0.1:${port}`;
      const end = Date.now() + 30_000;
      while (!(await fetch(base + '/health').then((r) => r.ok, () => false))) {
        assert.ok(Date.now() < end, `server did not start: ${output}`);
        await sleep(50);
      }
      assert.ok(fs.existsSync(path.join(dataDir, 'vantor.db')));
      const fake: TestServer = { base, ctx: undefined as never, advance: () => {}, now: () => Date.now(), close: async () => {} };
      const c = new Client(fake, 'ADMIN-001', new DeviceKey('software'));
      assert.equal((await c.register()).body.status, 'pending', 'VANTOR_AUTO_APPROVE=0 holds');
      // A forged session request still travels through the log path.
      const sig = c.key.sign(`ADMIN-001|${c.deviceId}|${Date.now()}|nonce-0001`);
      await fetch(base + '/api/auth/session', {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ employeeCode: 'ADMIN-001', deviceId: c.deviceId, ts: Date.now(), nonce: 'nonce-0001', sig }),
      });
      await fetch(base + '/api/stats', { headers: { authorization: 'Bearer SECRET-TOKEN-TEXT-abcdefghijklmnopqrstuvwxy', 'x-vsig': sig } });
      await sleep(100);
      assert.match(output, /GET \/api\/stats 401/);
      assert.doesNotMatch(output, /SECRET-TOKEN/);
      assert.ok(!output.includes(sig), 'signature not logged');
    } finally {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
