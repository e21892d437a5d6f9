export function toError(e: unknown): Error {
  if (e instanceof Error) return e;
  if (typeof e === 'string') return new Error(e);
  if (e !== null && typeof e === 'object') {
    const o = e as Record<string, unknown>;
    for (const key of ['message', 'code', 'error']) {
      const v = o[key];
      if (v !== undefined && v !== null && String(v) !== '') return new Error(String(v));
    }
    let text: string;
    try {
      text = JSON.stringify(e);
    } catch {
      text = String(e);
    }
    return new Error(text);
  }
  return new Error(String(e));
}
