import crypto, { type KeyObject } from 'node:crypto';

export type Backend = 'software' | 'tpm';

export interface ParsedKey {
  key: KeyObject;
  backend: Backend;
  /** SHA-256 of the DER SubjectPublicKeyInfo, lower-case hex. */
  fp: string;
  /** The key re-armoured by us, so stored PEM text is always canonical. */
  pem: string;
}

/** Reads a PEM public key: Ed25519 for software devices, P-256 for TPM-backed ones. */
export function parsePublicKey(pem: string): ParsedKey | { error: string } {
  let key: KeyObject;
  try {
    key = crypto.createPublicKey({ key: pem, format: 'pem' });
  } catch {
    return { error: '公钥不是有效的 PEM' };
  }
  let backend: Backend;
  if (key.asymmetricKeyType === 'ed25519') backend = 'software';
  else if (key.asymmetricKeyType === 'ec' && key.asymmetricKeyDetails?.namedCurve === 'prime256v1') backend = 'tpm';
  else return { error: '只接受 Ed25519 或 P-256 公钥' };
  const der = key.export({ type: 'spki', format: 'der' });
  return {
    key,
    backend,
    fp: crypto.createHash('sha256').update(der).digest('hex'),
    pem: key.export({ type: 'spki', format: 'pem' }).toString(),
  };
}

const SIG_RE = /^[A-Za-z0-9_-]{86}$/;

/** Verifies a base64url (unpadded) signature over the UTF-8 bytes of `message`. */
export function verifySignature(key: KeyObject, backend: Backend, message: string, sig: string): boolean {
  if (typeof sig !== 'string' || !SIG_RE.test(sig)) return false;
  const raw = Buffer.from(sig, 'base64url');
  if (raw.length !== 64) return false;
  const data = Buffer.from(message, 'utf8');
  try {
    if (backend === 'software') return crypto.verify(null, data, key, raw);
    return crypto.verify('sha256', data, { key, dsaEncoding: 'ieee-p1363' }, raw);
  } catch {
    return false;
  }
}

export function sha256Hex(data: Buffer | string): string {
  return crypto.createHash('sha256').update(data).digest('hex');
}

/** METHOD|path|bodySha256|ts|nonce|deviceId, built from what the server received. */
export function requestCanonical(method: string, path: string, body: Buffer, ts: string, nonce: string, deviceId: string): string {
  return [method.toUpperCase(), path, sha256Hex(body), ts, nonce, deviceId].join('|');
}

export function sessionCanonical(employeeCode: string, deviceId: string, ts: string, nonce: string): string {
  return [employeeCode, deviceId, ts, nonce].join('|');
}

export function randomToken(): string {
  return crypto.randomBytes(32).toString('base64url');
}

export function randomId(prefix: string): string {
  return prefix + crypto.randomBytes(8).toString('hex');
}
