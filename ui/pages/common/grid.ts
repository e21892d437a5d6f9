// What the two card pages share about their grids and list queries.

/** One choice of a filter or sort control. */
export type Option = { value: string; label: string };

export const COLUMN_OPTIONS: { value: number; label: string }[] = [5, 6, 7, 8].map((n) => ({ value: n, label: `${n} 列` }));
/** Cards get compact from this many columns. */
export const COMPACT_FROM = 6;

export function encodePairs(pairs: [string, string | number][]): string {
  return pairs.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`).join('&');
}
