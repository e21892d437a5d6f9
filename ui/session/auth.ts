// Device identity, registration, session opening and user verification.
import { inShell, invokeCommand } from '../api/bridge';
import { postPublic, type ApiAnswer } from '../api/client';
import { toError } from '../api/errors';
import { newNonce } from '../api/hash';
import { signText } from '../api/sign';
import { startHeartbeat } from './heartbeat';
import { setSession } from './store';

export const NO_PUBKEY_ERROR = 'TPM 身份未就绪：identity_ensure 没返回公钥';

export async function ensureIdentity(): Promise<{ pubkeyPem: string; backend: string }> {
  if (inShell()) {
    let info: unknown;
    try {
      info = await invokeCommand('identity_ensure');
    } catch (e) {
      throw toError(e);
    }
    const o = (info && typeof info === 'object' ? info : {}) as Record<string, unknown>;
    if (typeof o.pubkey_pem !== 'string' || o.pubkey_pem === '') throw new Error(NO_PUBKEY_ERROR);
    return { pubkeyPem: o.pubkey_pem, backend: typeof o.backend === 'string' && o.backend ? o.backend : 'unknown' };
  }
  const { devicePublicKeyPem } = await import('../api/devkey');
  return { pubkeyPem: await devicePublicKeyPem(), backend: 'software' };
}

export async function registerDevice(employeeCode: string, deviceName: string): Promise<ApiAnswer> {
  const id = await ensureIdentity();
  return postPublic('/api/device/register', {
    employeeCode,
    pubkeyPem: id.pubkeyPem,
    deviceName,
    tpmBacked: id.backend === 'tpm',
  });
}

export function sessionCanonical(employeeCode: string, deviceId: string, ts: number, nonce: string): string {
  return [employeeCode, deviceId, String(ts), nonce].join('|');
}

export async function openSession(employeeCode: string, deviceId: string): Promise<ApiAnswer> {
  const ts = Date.now();
  const nonce = newNonce();
  const sig = await signText(sessionCanonical(employeeCode, deviceId, ts, nonce));
  const answer = await postPublic('/api/auth/session', { employeeCode, deviceId, ts, nonce, sig });
  // No token, no session: nothing to store or keep alive.
  if (answer.ok === true && typeof answer.token === 'string' && answer.token !== '') {
    setSession({
      employeeCode,
      deviceId,
      token: answer.token,
      expiresAt: Number(answer.expiresAt),
      role: String(answer.role ?? ''),
    });
    startHeartbeat();
  }
  return answer;
}

export async function verifyUser(prompt: string): Promise<string> {
  if (!inShell()) return 'unavailable';
  try {
    return String(await invokeCommand('hello_verify', { message: prompt }));
  } catch (e) {
    return 'error:' + toError(e).message;
  }
}
