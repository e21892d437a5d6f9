// Public face of the API client. Pages import from here.
// (Interface fixed first; the bodies arrive with the client foundation.)
export type ApiAnswer = { ok?: boolean; code?: string; hint?: string; data?: any; total?: number; [k: string]: any };

export function resolveApiBase(): string {
  return 'http://127.0.0.1:8710';
}
export function saveApiBase(_typed: string): void {}
export function imageProxyUrl(_src: string | null | undefined): string | undefined {
  return undefined;
}
export async function probeHealth(_base?: string): Promise<{ ok: boolean; detail: string }> {
  return { ok: false, detail: 'not implemented' };
}
export async function apiRequest(_method: 'GET' | 'POST' | 'DELETE', _path: string, _body?: unknown): Promise<ApiAnswer> {
  throw new Error('not implemented');
}
export async function postPublic(_path: string, _body: unknown): Promise<ApiAnswer> {
  throw new Error('not implemented');
}
export async function invokeCommand<T = unknown>(_name: string, _args?: Record<string, unknown>): Promise<T> {
  throw new Error('not implemented');
}
export function toError(e: unknown): Error {
  return e instanceof Error ? e : new Error(String(e));
}
