// scripts/install-deps.sh on a machine whose Node is too old (or missing): it
// stops first, with one line saying what is needed, and installs nothing.
// (No browser here: this suite is where tests run with Node at hand.)
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, test } from 'vitest';

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'install-deps.sh');
const dirs: string[] = [];
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

function tool(dir: string, name: string, body: string) {
  writeFileSync(path.join(dir, name), `#!/bin/sh\n${body}\n`);
  chmodSync(path.join(dir, name), 0o755);
}

// A PATH with only what the script needs before the check, stand-ins for
// node, apt and sudo that note each call, and nothing else.
function machine(node: string | null, debianNode: string) {
  const dir = mkdtempSync(path.join(tmpdir(), 'vantor-deps-'));
  dirs.push(dir);
  const calls = path.join(dir, 'calls.log');
  for (const t of ['dirname', 'id', 'sed', 'readlink', 'cat']) {
    const found = spawnSync('sh', ['-c', `command -v ${t}`], { encoding: 'utf8' }).stdout.trim();
    symlinkSync(found, path.join(dir, t));
  }
  if (node !== null) tool(dir, 'node', `echo ${node}`);
  for (const t of ['apt-get', 'dpkg-query', 'npm']) tool(dir, t, `echo "${t} $*" >> '${calls}'`);
  tool(dir, 'sudo', `echo "sudo $*" >> '${calls}'; exec "$@"`);
  tool(dir, 'apt-cache', `printf 'nodejs:\\n  Installed: (none)\\n  Candidate: ${debianNode}\\n'`);
  const r = spawnSync('/bin/bash', [SCRIPT], { env: { PATH: dir, HOME: dir }, encoding: 'utf8' });
  let log = '';
  try {
    log = readFileSync(calls, 'utf8');
  } catch {
    // nothing was called
  }
  return { status: r.status, stderr: r.stderr, calls: log };
}

describe('install-deps with a Node too old for the build', () => {
  test.each([
    { node: 'v18.20.4', has: 'Node.js v18.20.4' },
    { node: 'v20.18.1', has: 'Node.js v20.18.1' },
    { node: 'v21.7.3', has: 'Node.js v21.7.3' },
    { node: 'v22.11.0', has: 'Node.js v22.11.0' },
    { node: null, has: 'no Node.js (Debian offers nodejs 18.20.4+dfsg-1~deb12u3)' },
  ])('node $node: stops before installing anything', ({ node, has }) => {
    const r = machine(node, '18.20.4+dfsg-1~deb12u3');
    expect(r.status).toBe(1);
    const lines = r.stderr.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain('needs Node.js 20.19 or newer');
    expect(lines[0]).toContain(`this machine has ${has}`);
    expect(lines[0]).toContain('Debian 12');
    expect(lines[0]).toContain("Debian 13's own nodejs (20.19) is new enough");
    // At most the package lists were read; nothing was installed.
    expect(r.calls).not.toMatch(/install|npm /);
  });

  test.each(['v20.19.0', 'v22.12.0', 'v24.1.0'])('node %s passes the check', (node) => {
    const r = machine(node, '18.20.4+dfsg-1~deb12u3');
    expect(r.stderr).not.toContain('needs Node.js');
    // It went on to the packages.
    expect(r.calls).toContain('dpkg-query');
  });
});
