// Browser-mode device key: an Ed25519 key that page script can use but not read
// (WebCrypto, non-extractable, kept in IndexedDB). Loaded on first use.
import * as ed from '@noble/ed25519';
import { sha512 } from '@noble/hashes/sha2.js';
import { base64Decode, base64UrlEncode } from '../lib/hash';

ed.hashes.sha512 = sha512;

export const LEGACY_SEED_KEY = 'vantor.devkey';
const DB_NAME = 'vantor';
const STORE = 'keys';
const RECORD = 'device';

type Stored =
  | { kind: 'webcrypto'; privateKey: CryptoKey; publicKey: Uint8Array }
  // Only when the browser has no WebCrypto Ed25519: the seed itself is kept.
  | { kind: 'seed'; seed: Uint8Array; publicKey: Uint8Array };

type DeviceKey = { publicKey: Uint8Array; sign(data: Uint8Array): Promise<Uint8Array> };

const SPKI_PREFIX = [0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00];
const PKCS8_PREFIX = [0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20];

export function publicKeyPem(pub: Uint8Array): string {
  const der = new Uint8Array([...SPKI_PREFIX, ...pub]);
  let bin = '';
  for (const b of der) bin += String.fromCharCode(b);
  const body = btoa(bin).match(/.{1,64}/g) ?? [];
  return `-----BEGIN PUBLIC KEY-----\n${body.join('\n')}\n-----END PUBLIC KEY-----\n`;
}

function warn(text: string) {
  console.warn('[vantor] ' + text);
}

function openDb(): Promise<IDBDatabase | null> {
  if (typeof indexedDB === 'undefined') return Promise.resolve(null);
  return new Promise((resolve) => {
    try {
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
}

function idbGet(db: IDBDatabase): Promise<Stored | null> {
  return new Promise((resolve) => {
    try {
      const req = db.transaction(STORE, 'readonly').objectStore(STORE).get(RECORD);
      req.onsuccess = () => resolve((req.result as Stored | undefined) ?? null);
      req.onerror = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
}

function idbPut(db: IDBDatabase, value: Stored): Promise<boolean> {
  return new Promise((resolve) => {
    try {
      const tx = db.transaction(STORE, 'readwrite');
      tx.objectStore(STORE).put(value, RECORD);
      tx.oncomplete = () => resolve(true);
      tx.onerror = () => resolve(false);
      tx.onabort = () => resolve(false);
    } catch {
      resolve(false);
    }
  });
}

// Stores `value` only where no record exists yet: 'exists' when another tab
// (another page of this origin) created one first.
function idbAdd(db: IDBDatabase, value: Stored): Promise<'added' | 'exists' | 'failed'> {
  return new Promise((resolve) => {
    try {
      const tx = db.transaction(STORE, 'readwrite');
      const req = tx.objectStore(STORE).add(value, RECORD);
      let exists = false;
      req.onerror = (e) => {
        exists = req.error?.name === 'ConstraintError';
        // Settled here; the transaction's abort must not count as a failure.
        e.preventDefault();
      };
      tx.oncomplete = () => resolve('added');
      tx.onerror = () => resolve(exists ? 'exists' : 'failed');
      tx.onabort = () => resolve(exists ? 'exists' : 'failed');
    } catch {
      resolve('failed');
    }
  });
}

function subtle(): SubtleCrypto | null {
  return globalThis.crypto?.subtle ?? null;
}

async function importSeed(seed: Uint8Array): Promise<CryptoKey | null> {
  const s = subtle();
  if (!s) return null;
  try {
    const pkcs8 = new Uint8Array([...PKCS8_PREFIX, ...seed]);
    return await s.importKey('pkcs8', pkcs8, { name: 'Ed25519' }, false, ['sign']);
  } catch {
    return null;
  }
}

async function generateWebCrypto(): Promise<Stored | null> {
  const s = subtle();
  if (!s) return null;
  try {
    const pair = (await s.generateKey({ name: 'Ed25519' }, false, ['sign', 'verify'])) as CryptoKeyPair;
    const pub = new Uint8Array(await s.exportKey('raw', pair.publicKey));
    return { kind: 'webcrypto', privateKey: pair.privateKey, publicKey: pub };
  } catch {
    return null;
  }
}

function fromStored(rec: Stored): DeviceKey {
  if (rec.kind === 'webcrypto') {
    return {
      publicKey: rec.publicKey,
      async sign(data) {
        const sig = await subtle()!.sign({ name: 'Ed25519' }, rec.privateKey, data as BufferSource);
        return new Uint8Array(sig);
      },
    };
  }
  return { publicKey: rec.publicKey, sign: async (data) => ed.sign(data, rec.seed) };
}

function readLegacySeed(): Uint8Array | null {
  try {
    const text = window.localStorage.getItem(LEGACY_SEED_KEY);
    if (!text) return null;
    const seed = base64Decode(text);
    return seed && seed.length === 32 ? seed : null;
  } catch {
    return null;
  }
}

function dropLegacySeed() {
  try {
    window.localStorage.removeItem(LEGACY_SEED_KEY);
  } catch {
    // nothing to do
  }
}

async function loadOrCreate(): Promise<DeviceKey> {
  const db = await openDb();
  const legacy = readLegacySeed();
  if (legacy) {
    const publicKey = ed.getPublicKey(legacy);
    const privateKey = await importSeed(legacy);
    const rec: Stored = privateKey ? { kind: 'webcrypto', privateKey, publicKey } : { kind: 'seed', seed: legacy, publicKey };
    if (!privateKey) warn('浏览器不支持 WebCrypto Ed25519，设备密钥改由页面脚本保存');
    // The seed leaves local storage only once the key is safely kept elsewhere.
    if (db && (await idbPut(db, rec))) dropLegacySeed();
    else warn('无法保存设备密钥（IndexedDB 不可用），本页关闭后需重新注册');
    return fromStored(rec);
  }
  if (db) {
    const found = await idbGet(db);
    if (found && found.publicKey?.length === 32) return fromStored(found);
  }
  let rec = await generateWebCrypto();
  if (!rec) {
    warn('浏览器不支持 WebCrypto Ed25519，设备密钥改由页面脚本保存');
    const seed = ed.utils.randomSecretKey();
    rec = { kind: 'seed', seed, publicKey: ed.getPublicKey(seed) };
  }
  if (!db) {
    warn('无法保存设备密钥（IndexedDB 不可用），本页关闭后需重新注册');
    return fromStored(rec);
  }
  // Two tabs creating the key at once: the first stored wins, the other takes
  // it, so both sign with the key the server will have registered.
  const added = await idbAdd(db, rec);
  if (added === 'exists') {
    const winner = await idbGet(db);
    if (winner && winner.publicKey?.length === 32) return fromStored(winner);
  }
  if (added !== 'added') warn('无法保存设备密钥（IndexedDB 不可用），本页关闭后需重新注册');
  return fromStored(rec);
}

let keyPromise: Promise<DeviceKey> | null = null;

function deviceKey(): Promise<DeviceKey> {
  if (!keyPromise) {
    keyPromise = loadOrCreate();
    // A failed attempt may be retried by the next use.
    keyPromise.catch(() => {
      keyPromise = null;
    });
  }
  return keyPromise;
}

export async function devicePublicKeyPem(): Promise<string> {
  return publicKeyPem((await deviceKey()).publicKey);
}

export async function signWithDeviceKey(text: string): Promise<string> {
  const key = await deviceKey();
  return base64UrlEncode(await key.sign(new TextEncoder().encode(text)));
}

// Tests only: forget the key loaded in this page.
export function resetDeviceKeyForTests() {
  keyPromise = null;
}
