// How the domain board shows its rows.
import { fmtDateTime } from '../common/dates';
export type DomainRow = { root: string; ads_count?: number; ar_cnt?: number; ecom?: number | null; tags?: string; last_seen?: string | number | null };

export const byAdsCount = (a: DomainRow, b: DomainRow): number => (Number(a.ads_count) || 0) - (Number(b.ads_count) || 0);

export function ecomView(v: unknown): 'yes' | 'no' | 'none' {
  if (v === 1 || v === '1') return 'yes';
  if (v === 0 || v === '0') return 'no';
  return 'none';
}

export function lastSeenText(v: string | number | null | undefined): string {
  if (v === undefined || v === null || v === '') return '-';
  return fmtDateTime(v, String(v));
}

export const domainsPath = (page: number, size: number): string => `/api/domains?page=${page}&pageSize=${size}`;
