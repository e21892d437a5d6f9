// Where the API server lives, and how pictures reach us through its proxy.
import { device } from '../device';
import { findBridge } from '../device/bridge';

export const DEFAULT_API_BASE = 'http://127.0.0.1:8710';
export const API_BASE_KEY = 'vantor.apiBase';
// Origin under which the desktop shell serves our own files; never an API server.
export const SHELL_ASSET_ORIGIN = 'vantor://app';

function trimBase(text: string): string {
  return text.trim().replace(/\/+$/, '');
}

function readStoredBase(): string {
  try {
    return trimBase(window.localStorage.getItem(API_BASE_KEY) ?? '');
  } catch {
    return '';
  }
}

// Fixed at build time (VITE_API_BASE); none by default.
export function buildTimeBase(): string {
  const v = (import.meta.env?.VITE_API_BASE as string | undefined) ?? '';
  return trimBase(v);
}

// The address the desktop program was started with (VANTOR_API_BASE, as
// `make run` sets it for its demo server); only an http(s) address counts.
export function startupBase(): string {
  try {
    const v = findBridge()?.defaultApiBase;
    if (typeof v !== 'string') return '';
    const base = trimBase(v);
    return /^https?:\/\/[^/\s]+$/i.test(base) ? base : '';
  } catch {
    return '';
  }
}

// What the address falls back to when nothing else gives one.
function fallbackBase(): string {
  return startupBase() || DEFAULT_API_BASE;
}

export function resolveApiBase(): string {
  const stored = readStoredBase();
  if (stored) return stored;
  const built = buildTimeBase();
  if (built) return built;
  try {
    const { protocol, origin } = window.location;
    // Inside the shell the page's origin only ever serves our own files (the
    // embedded assets, or the development server in a development build).
    const served = (protocol === 'http:' || protocol === 'https:') && origin && origin !== 'null';
    if (served && origin !== SHELL_ASSET_ORIGIN && !device().originIsApp) {
      return origin;
    }
  } catch {
    // no location: fall through to the default
  }
  return fallbackBase();
}

export function saveApiBase(typed: string): void {
  try {
    window.localStorage.setItem(API_BASE_KEY, trimBase(String(typed ?? '')));
  } catch {
    // storage unavailable: the setting just is not kept
  }
}

export function imageProxyUrl(src: string | null | undefined): string | undefined {
  if (!src) return undefined;
  const base = readStoredBase() || fallbackBase();
  if (src.startsWith('/img/proxy')) return base + src;
  return base + '/img/proxy?u=' + encodeURIComponent(src);
}
