// Test helpers: a routed fake for apiRequest and an antd App around a page.
import type { ReactNode } from 'react';
import { App } from 'antd';
import { vi } from 'vitest';

export type Call = { method: string; path: string; body?: any };
export type Route = (call: Call) => any | Promise<any>;

export function fakeApi(routes: Record<string, Route>) {
  const calls: Call[] = [];
  const fn = vi.fn(async (method: string, path: string, body?: unknown) => {
    const call = { method, path, body };
    calls.push(call);
    const key = Object.keys(routes)
      .filter((k) => `${method} ${path}`.startsWith(k))
      .sort((a, b) => b.length - a.length)[0];
    if (!key) return { ok: false, code: 'E_NO_ROUTE' };
    return routes[key](call);
  });
  return { fn, calls, paths: (prefix: string) => calls.filter((c) => c.path.startsWith(prefix)).map((c) => c.path) };
}

export const withApp = (node: ReactNode) => <App>{node}</App>;

export function stubBrowser(): void {
  if (!window.matchMedia) {
    Object.defineProperty(window, 'matchMedia', {
      writable: true,
      value: (query: string) => ({ matches: false, media: query, onchange: null, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}, dispatchEvent: () => false }),
    });
  }
  window.scrollTo = (() => {}) as typeof window.scrollTo;
}

// getByRole is slow over antd trees; buttons are found by their text instead.
export function button(text: string | RegExp, root: ParentNode = document): HTMLButtonElement {
  const all = Array.from(root.querySelectorAll('button'));
  const hit = all.find((b) => (typeof text === 'string' ? b.textContent?.trim() === text : text.test(b.textContent ?? '')));
  if (!hit) throw new Error(`no button ${String(text)} among: ${all.map((b) => b.textContent).join(' | ')}`);
  return hit;
}
