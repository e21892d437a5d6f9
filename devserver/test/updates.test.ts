import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startServer, type TestServer } from './helpers.ts';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

describe('update endpoint', () => {
  let server: TestServer;
  let work: string;
  let pub: crypto.KeyObject;
  const pkg = Buffer.alloc(100_000, 7);

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantor-updates-'));
    server = await startServer({ updatesDir: path.join(work, 'updates') });
    execFileSync('node', [path.join(ROOT, 'scripts/update-key.mjs'), path.join(work, 'key')]);
    pub = crypto.createPublicKey(crypto.createPrivateKey(fs.readFileSync(path.join(work, 'key', 'key.pem'))));
    for (const [version, target] of [['0.1.1', 'linux'], ['0.1.2', 'linux'], ['0.2.0', 'windows']]) {
      const file = path.join(work, `pkg-${version}.deb`);
      fs.writeFileSync(file, pkg);
      execFileSync('node', [path.join(ROOT, 'scripts/sign-update.mjs'), path.join(work, 'key', 'key.pem'), file, version,
        target, 'x86_64', server.base, path.join(work, 'updates'), '说明']);
    }
  });
  after(async () => {
    await server.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const ask = (p: string) => fetch(server.base + p);

  it('offers the newest signed release for the asking platform, or nothing', async () => {
    const cases: [string, number, string | null][] = [
      ['/updater/linux/x86_64/0.1.0', 200, '0.1.2'],
      ['/updater/linux/x86_64/0.1.2', 204, null],
      ['/updater/linux/aarch64/0.1.0', 204, null],
      ['/updater/windows/x86_64/0.1.0', 200, '0.2.0'],
      ['/updater/linux/x86_64/latest', 400, null],
      ['/updater/..%2F..%2Fetc/x86_64/0.1.0', 400, null],
    ];
    for (const [p, status, version] of cases) {
      const res = await ask(p);
      assert.equal(res.status, status, p);
      if (!version) continue;
      const body = await res.json();
      const manifestBytes = Buffer.from(body.manifest, 'base64');
      const signed = Buffer.concat([Buffer.from('vantor-update-manifest\n'), manifestBytes]);
      assert.ok(crypto.verify(null, signed, pub, Buffer.from(body.signature, 'base64')), p);
      const manifest = JSON.parse(manifestBytes.toString('utf8'));
      assert.equal(manifest.version, version);
      assert.equal(manifest.size, pkg.length);
      assert.equal(manifest.sha256, crypto.createHash('sha256').update(pkg).digest('hex'));
      assert.equal(manifest.notes, '说明');
    }
  });

  it('serves packages with byte ranges so a download resumes', async () => {
    const res = await fetch(`${server.base}/updates/files/pkg-0.1.2.deb`, { headers: { range: 'bytes=60000-' } });
    assert.equal(res.status, 206);
    assert.equal(res.headers.get('content-range'), `bytes 60000-${pkg.length - 1}/${pkg.length}`);
    assert.equal((await res.arrayBuffer()).byteLength, pkg.length - 60000);
    const outside = await ask('/updates/files/..%2F..%2Fkey%2Fkey.pem');
    assert.ok(outside.status === 403 || outside.status === 404, String(outside.status));
  });
});
