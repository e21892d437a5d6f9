// Small rules of the overview page.

type Answer = { code?: unknown; device?: { tpmBacked?: unknown } } | null | undefined;

/** One entry of the problem card. */
export function problemOf(path: string, ans: { code?: unknown }): string {
  return `${path} → ${ans.code ? String(ans.code) : 'unknown'}`;
}

/** A statistic's value, "-" when absent. */
export function shown(v: unknown): string | number {
  if (v === null || v === undefined || v === '') return '-';
  return typeof v === 'number' ? v : String(v);
}

/** "TPM 保护": "-" before an answer, then "是" or "否". */
export function tpmText(me: Answer): string {
  if (!me) return '-';
  return me.device?.tpmBacked === true ? '是' : '否';
}
