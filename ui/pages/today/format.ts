// Figures of the today and overview pages.

/** Large counts in 万 and 亿. */
export function largeNumber(v: unknown): string {
  if (v === null || v === undefined || v === '') return '-';
  const n = Number(v);
  if (!Number.isFinite(n)) return '-';
  if (n >= 100_000_000) return `${(n / 100_000_000).toFixed(2)} 亿`;
  if (n >= 10_000) return `${(n / 10_000).toFixed(1)} 万`;
  return String(n);
}

export const HOT_SCORE_COLOR = '#cf1322';

/** Colour of an opportunity score: red from 90 up. */
export function opportunityColor(score: unknown): string | undefined {
  if (score === null || score === undefined || score === '') return undefined;
  const n = Number(score);
  return Number.isFinite(n) && n >= 90 ? HOT_SCORE_COLOR : undefined;
}

/**
 * The video id of a top row, or "" when the row is no video. The rows carry no
 * format unless the server adds one; a video card's grouping key is its
 * 11-character video id, the other cards' keys are longer.
 */
export function topVideoId(row: { gk?: unknown; format?: unknown; video_id?: unknown }): string {
  if (row.format !== undefined && row.format !== null && row.format !== 'video') return '';
  if (typeof row.video_id === 'string' && row.video_id !== '') return row.video_id;
  return typeof row.gk === 'string' && /^[A-Za-z0-9_-]{11}$/.test(row.gk) ? row.gk : '';
}

/** Watch page of the video behind a G Ads card. */
export function videoUrl(gk: string): string {
  return `https://www.youtube.com/watch?v=${encodeURIComponent(gk)}`;
}

/** AdHeart's detail page of the advertisement behind a product. */
export function adheartUrl(productKey: string): string {
  return `https://adheart.me/en/ads?detailsId=${encodeURIComponent(`s_${productKey.slice(-16)}`)}`;
}
