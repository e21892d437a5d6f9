import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { buildApp } from '../src/app.ts';
import type { AppContext } from '../src/context.ts';
import { configFromEnv, type ServerConfig } from '../src/config.ts';

export interface TestServer {
  base: string;
  ctx: AppContext;
  /** Moves the server's clock; signed requests follow it. */
  advance(ms: number): void;
  now(): number;
  close(): Promise<void>;
}

export async function startServer(overrides: Partial<ServerConfig> = {}): Promise<TestServer> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vantor-devserver-'));
  let offset = 0;
  const config: ServerConfig = {
    ...configFromEnv({}),
    dataDir,
    distDir: path.join(dataDir, 'no-dist'),
    updatesDir: path.join(dataDir, 'updates'),
    logLevel: 'silent',
    jobSpeed: 1000,
    now: () => Date.now() + offset,
    ...overrides,
  };
  const { app, ctx } = await buildApp(config);
  await app.listen({ host: '127.0.0.1', port: 0 });
  const port = (app.server.address() as AddressInfo).port;
  return {
    base: `http://127.0.0.1:${port}`,
    ctx,
    advance: (ms) => { offset += ms; },
    now: () => config.now(),
    close: async () => {
      await app.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export class DeviceKey {
  readonly privateKey: crypto.KeyObject;
  readonly pubkeyPem: string;

  constructor(readonly backend: 'software' | 'tpm') {
    const pair = backend === 'tpm'
      ? crypto.generateKeyPairSync('ec', { namedCurve: 'prime256v1' })
      : crypto.generateKeyPairSync('ed25519');
    this.privateKey = pair.privateKey;
    this.pubkeyPem = pair.publicKey.export({ type: 'spki', format: 'pem' }).toString();
  }

  sign(message: string): string {
    const data = Buffer.from(message, 'utf8');
    const sig = this.backend === 'tpm'
      ? crypto.sign('sha256', data, { key: this.privateKey, dsaEncoding: 'ieee-p1363' })
      : crypto.sign(null, data, this.privateKey);
    return sig.toString('base64url');
  }
}

export interface Answer {
  status: number;
  body: any;
}

export async function postJson(base: string, p: string, body: unknown): Promise<Answer> {
  const res = await fetch(base + p, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  return { status: res.status, body: await res.json() };
}

export interface SignOptions {
  ts?: number;
  nonce?: string;
  /** Signs with this key instead of the client's own. */
  signer?: DeviceKey;
  deviceHeader?: string;
  token?: string;
  /** Sends this text although the signature covers `body`. */
  sentBody?: string;
  /** Sends this path although the signature covers the requested one. */
  sentPath?: string;
  /** Signs the path exactly as given, not in the form the URL parser puts on the wire. */
  signAsGiven?: boolean;
}

export function sha256Hex(text: string): string {
  return crypto.createHash('sha256').update(text, 'utf8').digest('hex');
}

/** A signed-in client, built the way the client UI builds its requests. */
export class Client {
  deviceId = '';
  token = '';
  expiresAt = 0;
  role = '';

  constructor(readonly server: TestServer, readonly employeeCode: string, readonly key: DeviceKey) {}

  async register(deviceName = 'test-pc'): Promise<Answer> {
    const a = await postJson(this.server.base, '/api/device/register', {
      employeeCode: this.employeeCode, pubkeyPem: this.key.pubkeyPem, deviceName, tpmBacked: this.key.backend === 'tpm',
    });
    if (a.body.deviceId) this.deviceId = a.body.deviceId;
    return a;
  }

  async openSession(opts: { ts?: number; nonce?: string; signer?: DeviceKey; employeeCode?: string } = {}): Promise<Answer> {
    const ts = opts.ts ?? this.server.now();
    const nonce = opts.nonce ?? crypto.randomUUID();
    const code = opts.employeeCode ?? this.employeeCode;
    const sig = (opts.signer ?? this.key).sign([code, this.deviceId, ts, nonce].join('|'));
    const a = await postJson(this.server.base, '/api/auth/session', { employeeCode: code, deviceId: this.deviceId, ts, nonce, sig });
    if (a.body.ok) {
      this.token = a.body.token;
      this.expiresAt = a.body.expiresAt;
      this.role = a.body.role;
    }
    return a;
  }

  /** Registers and signs in; fails loudly so tests read as their intent. */
  async signIn(): Promise<this> {
    const r = await this.register();
    if (!r.body.ok) throw new Error(`register failed: ${JSON.stringify(r.body)}`);
    const s = await this.openSession();
    if (!s.body.ok) throw new Error(`session failed: ${JSON.stringify(s.body)}`);
    return this;
  }

  async request(method: string, p: string, body?: unknown, opts: SignOptions = {}): Promise<Answer> {
    const text = body === undefined ? '' : JSON.stringify(body);
    // Sign the path as it goes on the wire: the URL parser percent-encodes some characters (such as "'").
    if (!opts.signAsGiven) {
      const wire = new URL(p, this.server.base);
      p = wire.pathname + wire.search;
    }
    const ts = String(opts.ts ?? this.server.now());
    const nonce = opts.nonce ?? crypto.randomUUID();
    const canonical = [method, p, sha256Hex(text), ts, nonce, this.deviceId].join('|');
    const sent = opts.sentBody ?? text;
    const res = await fetch(this.server.base + (opts.sentPath ?? p), {
      method,
      headers: {
        'content-type': 'application/json',
        authorization: `Bearer ${opts.token ?? this.token}`,
        'x-vdevice': opts.deviceHeader ?? this.deviceId,
        'x-vts': ts,
        'x-vnonce': nonce,
        'x-vsig': (opts.signer ?? this.key).sign(canonical),
      },
      body: sent === '' ? undefined : sent,
    });
    return { status: res.status, body: await res.json() };
  }

  get(p: string, opts?: SignOptions) {
    return this.request('GET', p, undefined, opts);
  }

  post(p: string, body: unknown = {}, opts?: SignOptions) {
    return this.request('POST', p, body, opts);
  }
}

export async function signedIn(server: TestServer, code: string, backend: 'software' | 'tpm' = 'software'): Promise<Client> {
  return new Client(server, code, new DeviceKey(backend)).signIn();
}
