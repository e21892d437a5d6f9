// Change tracking of the settings page. Every value travels as text.

export type Values = Record<string, unknown>;

export function asText(v: unknown): string {
  return v === null || v === undefined ? '' : String(v);
}

/** Keys of the edited copy whose text differs from the saved copy's. */
export function changedKeys(saved: Values, edited: Values): string[] {
  return Object.keys(edited).filter((k) => asText(edited[k]) !== asText(saved[k]));
}

/** The `changes` body of a save. */
export function changesOf(saved: Values, edited: Values): Record<string, string> {
  const out: Record<string, string> = {};
  for (const k of changedKeys(saved, edited)) out[k] = asText(edited[k]);
  return out;
}

/** What a number field shows for a stored text: a number, or nothing. */
export function numberShown(v: unknown): number | null {
  const t = asText(v).trim();
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** What a number field writes: its text, the empty text when cleared. */
export function numberWritten(n: number | string | null | undefined): string {
  return n === null || n === undefined ? '' : String(n);
}

export const switchWritten = (on: boolean): string => (on ? '1' : '0');

const SHOWN_PREFIXES = ['collect_', 'retention_', 'archive_'];

/** Entries of the "当前生效值" list, in the edited copy's order. */
export function effectiveEntries(edited: Values): [string, string][] {
  return Object.keys(edited)
    .filter((k) => SHOWN_PREFIXES.some((p) => k.startsWith(p)))
    .map((k) => [k, asText(edited[k])]);
}
