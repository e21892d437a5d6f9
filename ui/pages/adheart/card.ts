// Values an AdHeart product card derives from its data.
import type { TitleMode } from './query';
import type { Product } from './types';

export const ADHEART_ORIGIN = 'https://adheart.me';
export const NBSP = '\u00a0';

const has = (v: unknown): boolean => v !== undefined && v !== null && v !== '';
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);

export const opportunityOf = (p: Product): number => (has(p.opportunity_score) ? num(p.opportunity_score) : 0);
export const trendOf = (p: Product): number => (has(p.trend_score) ? num(p.trend_score) : 0);
export const isNew = (p: Product): boolean => p.history_segment === 'new' || String(p.entry_reason ?? '').includes('首次');
export const mediumOf = (p: Product): 'video' | 'image' => (String(p.media_type ?? '').toLowerCase().includes('video') ? 'video' : 'image');
export const shortDate = (v: string | undefined | null): string => (v ? String(v).slice(0, 10) : '-');

export function titles(p: Product, mode: TitleMode): { main: string; second: string } {
  const orig = p.title_orig || '';
  const zh = p.title_zh || '';
  if (mode === 'zh') return { main: zh || orig || '(无标题)', second: orig && orig !== zh ? orig : NBSP };
  return { main: orig || zh || '(无标题)', second: zh && zh !== orig ? zh : NBSP };
}

export const ratioText = (r: number | undefined | null): string => (has(r) && Number.isFinite(Number(r)) ? `${Math.round(Number(r) * 100)}%` : '-');
export const countText = (v: unknown): string => (has(v) ? String(v) : '-');

export function segmentBadge(p: Product): string {
  if (isNew(p)) return '今日首次发现';
  return p.segment_label || p.history_segment || '持续在投';
}

export function sameDomainOthers(p: Product): number {
  const n = has(p.same_domain_count) ? num(p.same_domain_count) : 1;
  return Math.max(0, n - 1);
}

export const adDetailUrl = (id: string): string => `${ADHEART_ORIGIN}/en/ads?detailsId=${encodeURIComponent('s_' + id)}`;

// Per-ad links only when several ads stand behind the product.
export function perAdLinks(p: Product): { links: { label: string; url: string }[]; total: number } | null {
  const raw = String(p.ad_ids ?? '');
  if (!raw.includes('|')) return null;
  const ids = raw.split('|').map((s) => s.trim()).filter(Boolean);
  return { links: ids.slice(0, 5).map((id) => ({ label: id.slice(-6), url: adDetailUrl(id) })), total: ids.length };
}

export function priceView(p: Product): { text: string; strong: boolean } {
  const t = p.price_text;
  if (t && !t.includes('未获取')) return { text: t, strong: true };
  return { text: t || '未获取', strong: false };
}

export function footerText(p: Product): string {
  const opp = has(p.opportunity_score) ? String(opportunityOf(p)) : '-';
  const val = has(p.validation_score) ? String(p.validation_score) : '-';
  const mkt = has(p.market_signal_score) ? String(p.market_signal_score) : '-';
  return `机会 ${opp} · 验证 ${val} · 趋势 ${trendOf(p)} · Market ${mkt} · ${String(p.product_key ?? '').slice(-12)}`;
}

export const mainLink = (p: Product): string => p.adheart_link || p.meta_link || '';
export const copyPreview = (p: Product): string => String(p.ad_copy ?? '').slice(0, 160);
