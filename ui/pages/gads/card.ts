// Values a G Ads card derives from its data.
import type { GadsCardData } from './types';

export function videoIdOf(card: GadsCardData): string {
  if (card.video_id) return card.video_id;
  if (typeof card.gk === 'string' && card.gk.length === 11) return card.gk;
  return '';
}

export const isPlayable = (card: GadsCardData): boolean => card.format === 'video' && videoIdOf(card) !== '';

export function typeLabel(format: string | undefined): string {
  if (format === 'video') return '视频广告';
  if (format === 'image') return '图片广告';
  return '文字广告';
}

export const cardKey = (card: GadsCardData): string => String(card.gk ?? card.id ?? '');

export function domainsPopover(card: GadsCardData): { list: string[]; more: number } | null {
  const list = Array.isArray(card.domains) ? card.domains : [];
  if (list.length <= 1) return null;
  const count = Number(card.domain_count ?? 0);
  return { list, more: count > list.length ? count - list.length : 0 };
}

// Thousands separated by commas; non-numeric texts are shown as they are.
export function formatViews(card: GadsCardData): string {
  const v = card.max_views ?? card.views;
  if (v === undefined || v === null || v === '') return '-';
  const n = typeof v === 'number' ? v : /^-?\d+(\.\d+)?$/.test(String(v).trim()) ? Number(String(v).trim()) : NaN;
  if (!Number.isFinite(n)) return String(v);
  return groupThousands(n);
}

// toLocaleString builds a formatter per call: too slow for a page of cards.
export function groupThousands(n: number): string {
  const [int, frac] = String(Math.abs(n)).split('.');
  const grouped = int.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return (n < 0 ? '-' : '') + grouped + (frac ? '.' + frac : '');
}

export const present = (v: unknown): boolean => v !== undefined && v !== null && v !== '';

export function embedUrl(videoId: string): string {
  if (!videoId) return '';
  return `https://www.youtube-nocookie.com/embed/${encodeURIComponent(videoId)}?autoplay=1&rel=0&modestbranding=1`;
}

// The largest still the video platform keeps for a video.
export const maxResPoster = (poster: string): string =>
  poster.replace('/hqdefault.jpg', '/maxresdefault.jpg').replace('/mqdefault.jpg', '/maxresdefault.jpg');

export const firstLetter = (domain: string | undefined): string => (domain ? domain.charAt(0).toUpperCase() : '?');
