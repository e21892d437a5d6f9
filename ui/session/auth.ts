// Device registration and session opening.
import { postPublic, type ApiAnswer } from '../api/client';
import { newNonce } from '../lib/hash';
import { ensureIdentity, signText } from '../device';
import { startHeartbeat } from './heartbeat';
import { setSession } from '../lib/sessionStore';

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
