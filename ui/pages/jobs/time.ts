// Date texts shared by the operations pages (zh-CN, 24-hour clock).

function toDate(v: unknown): Date | null {
  if (v === null || v === undefined || v === '') return null;
  // Millisecond counts sometimes arrive as digit strings.
  const d = typeof v === 'string' && /^\d+$/.test(v) ? new Date(Number(v)) : new Date(v as string | number);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** Local date and time, or `empty` when there is no usable time. */
export function fmtDateTime(v: unknown, empty = '-'): string {
  const d = toDate(v);
  return d ? d.toLocaleString('zh-CN', { hour12: false }) : empty;
}

/** Local time of day, or `empty` when there is no usable time. */
export function fmtTimeOfDay(v: unknown, empty = '-'): string {
  const d = toDate(v);
  return d ? d.toLocaleTimeString('zh-CN', { hour12: false }) : empty;
}
