import type { FastifyReply } from 'fastify';

/** Failure answer of the envelope; `hint` only when there is something useful to say. */
export interface Failure {
  ok: false;
  code: string;
  hint?: string;
}

export class ApiError extends Error {
  constructor(readonly status: number, readonly code: string, readonly hint?: string) {
    super(code);
  }
}

export function fail(reply: FastifyReply, status: number, code: string, hint?: string): FastifyReply {
  const body: Failure = hint ? { ok: false, code, hint } : { ok: false, code };
  return reply.code(status).send(body);
}

export function list<T>(data: T[], total: number, extra: Record<string, unknown> = {}) {
  return { ok: true as const, data, total, ...extra };
}
