// Signed requests to the API server, and the two unsigned calls before a session.
import { announceSessionLost, dropSessionIf, getSession } from '../lib/sessionStore';
import { resolveApiBase } from './base';
import { toError } from '../lib/errors';
import { newNonce, sha256Hex } from '../lib/hash';
import { signText } from '../device';

export type ApiAnswer = { ok?: boolean; code?: string; hint?: string; data?: any; total?: number; [k: string]: any };
export type ApiMethod = 'GET' | 'POST' | 'DELETE';

export const SESSION_ENDING_CODES: ReadonlySet<string> = new Set([
  'E_NO_TOKEN',
  'E_EXPIRED',
  'E_REVOKED',
  'E_NO_SESSION',
  'E_HEARTBEAT_TIMEOUT',
  'E_BAD_TOKEN',
  'E_BAD_SIG',
  'E_DEVICE_REVOKED',
]);

function parseObject(text: string): ApiAnswer | null {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as ApiAnswer) : null;
  } catch {
    return null;
  }
}

export function canonicalRequest(method: string, path: string, bodySha256: string, ts: number, nonce: string, deviceId: string): string {
  return [method.toUpperCase(), path, bodySha256, String(ts), nonce, deviceId].join('|');
}

// The path as the browser will put it on the wire (it percent-encodes a few
// characters such as "'" in queries); the signature must cover exactly that.
export function wirePath(path: string): string {
  const u = new URL(path, 'http://wire.invalid');
  return u.pathname + u.search;
}

// Failures that are session-ending answers (an error with the code), and
// whether each ended the current session.
const sessionEnded = new WeakMap<Error, boolean>();

export type RequestOptions = {
  /**
   * This request's failure ends the session in the UI: a session-ending
   * answer is announced with its code, any other failure (no session,
   * transport, signing) with the error's message, or this code when there is
   * none. Without it a session-ending answer only drops the record.
   */
  lossFallback?: string;
  /** Checked before announcing such a failure: false once nobody waits for the answer. */
  wanted?: () => boolean;
};

export async function apiRequest(method: ApiMethod, rawPath: string, body?: unknown, opts: RequestOptions = {}): Promise<ApiAnswer> {
  try {
    return await signedRequest(method, rawPath, body);
  } catch (e) {
    if (opts.lossFallback !== undefined && (opts.wanted?.() ?? true)) {
      const ended = e instanceof Error ? sessionEnded.get(e) : undefined;
      // A session-ending answer counts once: the one that ended the current session.
      if (ended === undefined) announceSessionLost(toError(e).message || opts.lossFallback);
      else if (ended) announceSessionLost((e as Error).message);
    }
    throw e;
  }
}

async function signedRequest(method: ApiMethod, rawPath: string, body?: unknown): Promise<ApiAnswer> {
  const rec = getSession();
  if (!rec) throw new Error('E_NOT_LOGGED_IN');
  const path = wirePath(rawPath);
  const verb = method.toUpperCase();
  const bodyText = body === undefined || body === null ? '' : JSON.stringify(body);
  const ts = Date.now();
  const nonce = newNonce();
  const sig = await signText(canonicalRequest(verb, path, sha256Hex(bodyText), ts, nonce, rec.deviceId));
  const res = await fetch(resolveApiBase() + path, {
    method: verb,
    headers: {
      'content-type': 'application/json',
      authorization: 'Bearer ' + rec.token,
      'x-vdevice': rec.deviceId,
      'x-vts': String(ts),
      'x-vnonce': nonce,
      'x-vsig': sig,
    },
    body: bodyText === '' ? undefined : bodyText,
  });
  const answer = parseObject(await res.text()) ?? { ok: false, code: 'E_BAD_JSON' };
  const is2xx = res.status >= 200 && res.status < 300;
  if (!is2xx && typeof answer.code === 'string' && SESSION_ENDING_CODES.has(answer.code)) {
    // A late answer to a request of an older session leaves a newer one alone.
    const err = new Error(answer.code);
    sessionEnded.set(err, dropSessionIf(rec));
    throw err;
  }
  return answer;
}

export async function postPublic(path: string, body: unknown): Promise<ApiAnswer> {
  const res = await fetch(resolveApiBase() + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  const answer = parseObject(await res.text());
  if (!answer) throw new Error(`E_BAD_JSON（HTTP ${res.status}）`);
  return answer;
}

export async function probeHealth(base?: string): Promise<{ ok: boolean; detail: string }> {
  const root = (base && base.trim() ? base.trim() : resolveApiBase()).replace(/\/+$/, '');
  try {
    const res = await fetch(root + '/health');
    if (res.status < 200 || res.status >= 300) return { ok: false, detail: 'HTTP ' + res.status };
    const text = await res.text();
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return { ok: true, detail: 'HTTP ' + res.status };
    }
    const okField = parsed && typeof parsed === 'object' ? (parsed as Record<string, unknown>).ok : undefined;
    return { ok: true, detail: 'ok=' + String(okField) };
  } catch (e) {
    return { ok: false, detail: e instanceof Error ? e.message : String(e) };
  }
}
