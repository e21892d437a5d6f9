// Helpers for component tests: a routed fake for apiRequest, the wrappers the
// root puts around a page, and a quick way to find a button.
import type { ReactElement, ReactNode } from 'react';
import { App } from 'antd';
import { render } from '@testing-library/react';
import { onTestFinished, vi } from 'vitest';
import type { RequestOptions } from '../api/client';
import { toError } from '../lib/errors';
import { announceSessionLost, onSessionLost } from '../lib/sessionStore';
import { ZhFrame } from './zh';

export type Call = { method: string; path: string; body?: any };
export type Route = (call: Call) => any | Promise<any>;

/** Answers each call from the longest route key that "METHOD path" starts with. */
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

/** A page or part as the signed-in root holds it: locale, button texts as written, toast host. */
export const withApp = (node: ReactNode) => (
  <ZhFrame>
    <App>{node}</App>
  </ZhFrame>
);

/** Renders as the root does: button texts exactly as written. */
export function renderPage(ui: ReactElement) {
  return render(<ZhFrame>{ui}</ZhFrame>);
}

/** The button whose trimmed text is `label` (getByRole is slow over antd trees). */
export function button(label: string | RegExp, root: ParentNode = document.body): HTMLButtonElement {
  const all = Array.from(root.querySelectorAll('button'));
  const text = (b: HTMLButtonElement) => (b.textContent ?? '').trim();
  const hit = all.find((b) => (typeof label === 'string' ? text(b) === label : label.test(text(b))));
  if (!hit) throw new Error(`no button ${String(label)} among: ${all.map(text).join(' | ')}`);
  return hit;
}

/**
 * A fake apiRequest that keeps the request options' loss contract: a failure
 * of a request with `lossFallback` is announced as the session's loss (the
 * real client does this; its own tests cover how).
 */
export function lossAware(impl: (method: string, path: string, body?: unknown) => any) {
  return async (method: string, path: string, body?: unknown, opts?: RequestOptions) => {
    try {
      return await impl(method, path, body);
    } catch (e) {
      if (opts?.lossFallback !== undefined && (opts.wanted?.() ?? true)) announceSessionLost(toError(e).message || opts.lossFallback);
      throw e;
    }
  };
}

/** Records every announced session loss until the test ends. */
export function hearLoss() {
  const lost = vi.fn<(reason: string) => void>();
  onTestFinished(onSessionLost(lost));
  return lost;
}
