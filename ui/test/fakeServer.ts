// A stand-in API server for component tests: answers fetch by path.
import { vi } from 'vitest';

export type Handler = (body: any, init: RequestInit) => { status?: number; json?: unknown; text?: string } | Promise<never>;

export function fakeServer(routes: Record<string, Handler>) {
  const seen: { path: string; body: any; headers: Record<string, string> }[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const key = `${init.method ?? 'GET'} ${u.pathname}`;
    const body = typeof init.body === 'string' && init.body ? JSON.parse(init.body) : undefined;
    seen.push({ path: u.pathname + u.search, body, headers: (init.headers ?? {}) as Record<string, string> });
    const h = routes[key];
    // A bare answer whose body resolves at once (a real Response reads its body
    // on later turns of the event loop, which fake timers do not drive).
    const reply = (status: number, text: string) => ({ status, ok: status >= 200 && status < 300, text: async () => text }) as unknown as Response;
    if (!h) return reply(404, JSON.stringify({ ok: false, code: 'E_NOT_FOUND' }));
    const r = await h(body, init);
    return reply(r.status ?? 200, r.text ?? JSON.stringify(r.json));
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, seen };
}
