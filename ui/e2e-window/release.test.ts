// A release build (no VANTOR_AUTOMATION) cannot be driven: WebKitWebDriver
// starts it with the inspector variable set, and the program refuses to start.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { afterAll, expect, test } from 'vitest';
import { env } from './harness';

const cleanups: (() => void)[] = [];
afterAll(() => {
  for (const c of cleanups.reverse()) c();
});

const freePort = (): Promise<number> =>
  new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const p = (s.address() as { port: number }).port;
      s.close(() => resolve(p));
    });
  });

/** Pids of the processes in process group `pgid`, `pgid` itself left out. */
function groupMembers(pgid: number): number[] {
  const out: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === pgid) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

test('WebKitWebDriver gets no session from a release build: the program refuses to start', async () => {
  const port = await freePort();
  const appData = mkdtempSync(path.join(env.tmp, 'release-'));
  // A driver of its own: the refused session request never completes, and must
  // not hold up the driver the other files use.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, LOCALAPPDATA: appData, NO_AT_BRIDGE: '1' },
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  driver.stdout!.on('data', (b) => (output += b));
  driver.stderr!.on('data', (b) => (output += b));
  cleanups.push(() => {
    try {
      process.kill(-driver.pid!, 'SIGKILL');
    } catch {
      // already gone
    }
    rmSync(appData, { recursive: true, force: true });
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(base + '/status')).ok) break;
    } catch {
      if (i > 200) throw new Error(`WebKitWebDriver did not start:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  const abort = new AbortController();
  let answer: 'pending' | { status: number; body: any } = 'pending';
  fetch(base + '/session', {
    method: 'POST',
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: env.releaseBinary, args: [] } } } }),
    signal: abort.signal,
  })
    .then(async (r) => (answer = { status: r.status, body: await r.json() }))
    .catch(() => {});

  // The program says why and ends; its output reaches the driver's.
  for (let i = 0; !output.includes('vantor client failed to start'); i++) {
    if (i > 600) throw new Error(`no refusal from the release build:\n${output}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  expect(output).toMatch(/\[vantor\] 启动检查未通过：检测到调试环境变量 WEBKIT_INSPECTOR_SERVER（请求开放远程调试端口）/);
  // Nothing of the program is left running under the driver, and no session came of it.
  await expect.poll(() => groupMembers(driver.pid!), { timeout: 10_000 }).toEqual([]);
  if (answer !== 'pending') {
    expect(answer.status).not.toBe(200);
    expect(answer.body?.value?.sessionId).toBeUndefined();
  }
  abort.abort();
  expect(readFileSync(path.join(appData, 'vantor', 'client.log'), 'utf8')).toContain('vantor client failed to start');
});
