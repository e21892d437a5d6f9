import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as ed from '@noble/ed25519';
import { sha512 } from '@noble/hashes/sha2.js';
import { devicePublicKeyPem, publicKeyPem, resetDeviceKeyForTests, signWithDeviceKey } from './devkey';
import { base64Decode } from '../lib/hash';

ed.hashes.sha512 = sha512;

const SEED = Uint8Array.from({ length: 32 }, (_, i) => i + 1);
const seedB64 = btoa(String.fromCharCode(...SEED));

function pemToRaw(pem: string): Uint8Array {
  const body = pem.replace(/-----(BEGIN|END) PUBLIC KEY-----/g, '').replace(/\s+/g, '');
  const der = base64Decode(body)!;
  expect(Array.from(der.slice(0, 12))).toEqual([0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00]);
  return der.slice(12);
}

afterEach(() => vi.restoreAllMocks());
beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  localStorage.clear();
  resetDeviceKeyForTests();
});

describe('browser-mode device key', () => {
  test('PEM armour: 64-character lines and a closing line break', () => {
    const pem = publicKeyPem(new Uint8Array(32).fill(7));
    const lines = pem.split('\n');
    expect(lines[0]).toBe('-----BEGIN PUBLIC KEY-----');
    expect(lines.at(-2)).toBe('-----END PUBLIC KEY-----');
    expect(lines.at(-1)).toBe('');
    expect(lines.slice(1, -2).every((l) => l.length <= 64)).toBe(true);
    expect(pemToRaw(pem)).toEqual(new Uint8Array(32).fill(7));
  });

  test.each([
    { form: 'standard base64', text: seedB64 },
    { form: 'base64url without padding', text: seedB64.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '') },
  ])('a legacy seed in $form becomes the device key', async ({ text }) => {
    localStorage.setItem('vantor.devkey', text);
    const pem = await devicePublicKeyPem();
    expect(pemToRaw(pem)).toEqual(ed.getPublicKey(SEED));
    const sig = await signWithDeviceKey('GET|/api/stats|x|1|n|d');
    expect(sig).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(ed.verify(base64Decode(sig)!, new TextEncoder().encode('GET|/api/stats|x|1|n|d'), ed.getPublicKey(SEED))).toBe(true);
  });

  test('a seed of the wrong length is not taken over', async () => {
    localStorage.setItem('vantor.devkey', btoa('short'));
    const pub = pemToRaw(await devicePublicKeyPem());
    expect(pub).not.toEqual(ed.getPublicKey(SEED));
    expect(pub.length).toBe(32);
  });

  test('with key storage the seed leaves local storage and the key survives a reload', async () => {
    const { IDBFactory } = await import('fake-indexeddb');
    vi.stubGlobal('indexedDB', new IDBFactory());
    try {
      localStorage.setItem('vantor.devkey', seedB64);
      const first = await devicePublicKeyPem();
      expect(localStorage.getItem('vantor.devkey')).toBeNull();
      resetDeviceKeyForTests(); // next page load
      expect(await devicePublicKeyPem()).toBe(first);
      const sig = await signWithDeviceKey('after reload');
      expect(ed.verify(base64Decode(sig)!, new TextEncoder().encode('after reload'), ed.getPublicKey(SEED))).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('a fresh key is created once and kept', async () => {
    const { IDBFactory } = await import('fake-indexeddb');
    vi.stubGlobal('indexedDB', new IDBFactory());
    try {
      const first = await devicePublicKeyPem();
      resetDeviceKeyForTests();
      expect(await devicePublicKeyPem()).toBe(first);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('two tabs creating the key at once end with one key, the stored one', async () => {
    const { IDBFactory } = await import('fake-indexeddb');
    vi.stubGlobal('indexedDB', new IDBFactory());
    try {
      // Each tab has its own copy of the module; they share the origin's key storage.
      const tab = async () => {
        vi.resetModules();
        return import('./devkey');
      };
      const [a, b] = [await tab(), await tab()];
      const [pemA, pemB] = await Promise.all([a.devicePublicKeyPem(), b.devicePublicKeyPem()]);
      expect(pemA).toBe(pemB);
      // A later page load finds that same key, and both tabs sign with it.
      const c = await tab();
      expect(await c.devicePublicKeyPem()).toBe(pemA);
      for (const t of [a, b]) {
        const sig = await t.signWithDeviceKey('both tabs');
        expect(ed.verify(base64Decode(sig)!, new TextEncoder().encode('both tabs'), pemToRaw(pemA))).toBe(true);
      }
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('WebCrypto keys are used when the browser has Ed25519', async () => {
    const generate = vi.spyOn(crypto.subtle, 'generateKey');
    await devicePublicKeyPem();
    expect(generate).toHaveBeenCalledWith({ name: 'Ed25519' }, false, ['sign', 'verify']);
  });

  test('without WebCrypto Ed25519 a software key is used, and the console says so', async () => {
    vi.spyOn(crypto.subtle, 'generateKey').mockRejectedValue(new DOMException('Unrecognized name', 'NotSupportedError'));
    const pem = await devicePublicKeyPem();
    const sig = await signWithDeviceKey('fallback');
    expect(ed.verify(base64Decode(sig)!, new TextEncoder().encode('fallback'), pemToRaw(pem))).toBe(true);
    expect(vi.mocked(console.warn).mock.calls.flat().join('\n')).toContain('[vantor] 浏览器不支持 WebCrypto Ed25519');
  });

  test('concurrent first uses share one key', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const [a, b] = await Promise.all([devicePublicKeyPem(), devicePublicKeyPem()]);
    expect(a).toBe(b);
    const sig = await signWithDeviceKey('hello');
    expect(ed.verify(base64Decode(sig)!, new TextEncoder().encode('hello'), pemToRaw(a))).toBe(true);
  });
});
