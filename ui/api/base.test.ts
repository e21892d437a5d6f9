import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { imageProxyUrl, resolveApiBase, saveApiBase } from './base';
import { toError } from '../lib/errors';
import { base64Decode, newNonce, sha256Hex } from '../lib/hash';

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

function atLocation(href: string) {
  const u = new URL(href);
  vi.stubGlobal('location', { href, protocol: u.protocol, origin: u.protocol === 'vantor:' ? 'vantor://app' : u.origin });
}

describe('API base', () => {
  test.each([
    { typed: '  http://10.1.2.3:8710//  ', stored: 'http://10.1.2.3:8710' },
    { typed: 'http://srv:9000', stored: 'http://srv:9000' },
    { typed: '   ', stored: '' },
  ])('saving "$typed" stores "$stored"', ({ typed, stored }) => {
    saveApiBase(typed);
    expect(localStorage.getItem('vantor.apiBase')).toBe(stored);
  });

  test.each([
    { stored: 'http://10.0.0.9:8710///', href: 'vantor://app/index.html', want: 'http://10.0.0.9:8710' },
    { stored: null, href: 'vantor://app/index.html', want: 'http://127.0.0.1:8710' },
    { stored: '', href: 'http://127.0.0.1:5555/index.html', want: 'http://127.0.0.1:5555' },
    { stored: null, href: 'https://intel.example/app/', want: 'https://intel.example' },
    { stored: null, href: 'file:///C:/vantor/index.html', want: 'http://127.0.0.1:8710' },
  ])('stored $stored at $href resolves to $want', ({ stored, href, want }) => {
    if (stored !== null) localStorage.setItem('vantor.apiBase', stored);
    atLocation(href);
    expect(resolveApiBase()).toBe(want);
  });

  test('a build-time base comes before the page origin', () => {
    vi.stubEnv('VITE_API_BASE', ' http://built.example:9000/ ');
    atLocation('http://127.0.0.1:5555/');
    expect(resolveApiBase()).toBe('http://built.example:9000');
    localStorage.setItem('vantor.apiBase', 'http://stored:1');
    expect(resolveApiBase()).toBe('http://stored:1');
    vi.unstubAllEnvs();
  });

  test('unreadable storage falls through to the next rule', () => {
    atLocation('vantor://app/index.html');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(resolveApiBase()).toBe('http://127.0.0.1:8710');
    vi.mocked(Storage.prototype.getItem).mockRestore();
  });

  test('saving into unavailable storage is silently skipped', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => saveApiBase('http://x:1')).not.toThrow();
    vi.mocked(Storage.prototype.setItem).mockRestore();
  });
});

describe('the address the program was started with', () => {
  // As the shell's bridge offers it (VANTOR_API_BASE); the page's own origin
  // is the shell's, so only the stored choice comes before it.
  test.each([
    { offered: 'http://127.0.0.1:8799/', stored: null, want: 'http://127.0.0.1:8799' },
    { offered: 'https://intel.example', stored: null, want: 'https://intel.example' },
    { offered: 'http://127.0.0.1:8799', stored: 'http://10.0.0.9:8710', want: 'http://10.0.0.9:8710' },
    { offered: null, stored: null, want: 'http://127.0.0.1:8710' },
    { offered: 'javascript:alert(1)', stored: null, want: 'http://127.0.0.1:8710' },
    { offered: 'http://a:1/path', stored: null, want: 'http://127.0.0.1:8710' },
    { offered: 8799, stored: null, want: 'http://127.0.0.1:8710' },
  ])('offered $offered, stored $stored: $want', ({ offered, stored, want }) => {
    vi.stubGlobal('__VANTOR__', { invoke: async () => null, defaultApiBase: offered });
    if (stored !== null) localStorage.setItem('vantor.apiBase', stored);
    atLocation('vantor://app/index.html');
    expect(resolveApiBase()).toBe(want);
    expect(imageProxyUrl('/img/proxy?u=a')).toBe(want + '/img/proxy?u=a');
  });
});

describe('imageProxyUrl', () => {
  test.each([
    { stored: null, src: '', want: undefined },
    { stored: null, src: null, want: undefined },
    { stored: null, src: '/img/proxy?u=abc&w=320', want: 'http://127.0.0.1:8710/img/proxy?u=abc&w=320' },
    { stored: ' http://10.0.0.2:8710/ ', src: 'https://cdn.ex/a b.jpg?x=1&y=2', want: 'http://10.0.0.2:8710/img/proxy?u=https%3A%2F%2Fcdn.ex%2Fa%20b.jpg%3Fx%3D1%26y%3D2' },
    { stored: null, src: 'http://p.ex/i.png', want: 'http://127.0.0.1:8710/img/proxy?u=http%3A%2F%2Fp.ex%2Fi.png' },
  ])('$src with base $stored', ({ stored, src, want }) => {
    if (stored !== null) localStorage.setItem('vantor.apiBase', stored);
    expect(imageProxyUrl(src)).toBe(want);
  });
});

describe('hashing and nonces', () => {
  test('sha256Hex of text and bytes', () => {
    expect(sha256Hex('')).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
    expect(sha256Hex(new TextEncoder().encode('abc'))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });

  test('nonces are version-4 UUID text and differ', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 200; i++) {
      const n = newNonce();
      expect(n).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      seen.add(n);
    }
    expect(seen.size).toBe(200);
  });

  test('without a cryptographic source no nonce is made: a guessable one would be signed and sent', () => {
    const random = vi.spyOn(Math, 'random');
    vi.stubGlobal('crypto', undefined);
    expect(() => newNonce()).toThrow();
    expect(random).not.toHaveBeenCalled();
  });

  test.each([
    { text: 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=', len: 32 },
    { text: 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8', len: 32 },
    { text: '-_-_', len: 3 },
    { text: 'not base64!', len: null },
  ])('base64Decode($text)', ({ text, len }) => {
    const out = base64Decode(text);
    expect(out === null ? null : out.length).toBe(len);
  });
});

describe('toError', () => {
  const err = new Error('boom');
  test.each([
    { input: err, want: 'boom' },
    { input: '签名失败', want: '签名失败' },
    { input: { message: 'm', code: 'E_X' }, want: 'm' },
    { input: { message: '', code: 'E_X' }, want: 'E_X' },
    { input: { error: 'nope' }, want: 'nope' },
    { input: { status: 3 }, want: '{"status":3}' },
    { input: 42, want: '42' },
    { input: undefined, want: 'undefined' },
    { input: null, want: 'null' },
  ])('$input → $want', ({ input, want }) => {
    const e = toError(input);
    expect(e).toBeInstanceOf(Error);
    expect(e.message).toBe(want);
  });

  test('an error object is kept as it is', () => {
    expect(toError(err)).toBe(err);
  });
});
