import type { Db } from './db.ts';
import { policyNumber, readPolicy } from './policy.ts';

/** WHERE clause under construction; values always travel as bound parameters. */
export class Where {
  readonly parts: string[] = [];
  readonly params: unknown[] = [];

  add(sql: string, ...params: unknown[]): void {
    this.parts.push(sql);
    this.params.push(...params);
  }

  get sql(): string {
    return this.parts.length ? 'WHERE ' + this.parts.join(' AND ') : '';
  }
}

/** `%text%` for LIKE with our escape character, so "%" and "_" typed by users match themselves. */
export function likeContains(text: string): string {
  return '%' + text.replace(/[\\%_]/g, (c) => '\\' + c) + '%';
}

export const DATE = { type: 'string', pattern: '^\\d{4}-\\d{2}-\\d{2}$' } as const;

/** Query-string members of every paged list; `paging` clamps them to the policy's cap. */
export const PAGING = {
  page: { type: 'integer', minimum: 1 },
  pageSize: { type: 'integer', minimum: 1, maximum: 1000 },
} as const;

export function paging(db: Db, page: number | undefined, pageSize: number | undefined, fallbackSize: number) {
  const cap = policyNumber(readPolicy(db), 'page_size_cap');
  const size = Math.max(1, Math.min(cap, pageSize ?? fallbackSize));
  const p = Math.max(1, page ?? 1);
  return { page: p, pageSize: size, offset: (p - 1) * size };
}

/** Drops null members: the client treats absent and empty alike, and absent is what it checks for. */
export function compact<T extends Record<string, unknown>>(row: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(row)) if (v !== null && v !== undefined) out[k] = v;
  return out as Partial<T>;
}

export function withCommas(n: number): string {
  return Math.trunc(n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export function signedCommas(n: number): string {
  return (n >= 0 ? '+' : '-') + withCommas(Math.abs(n));
}
