// Date texts of the pages (local time, 24-hour clock, as zh-CN writes them).
import dayjs, { type Dayjs } from 'dayjs';

function toDay(v: unknown): Dayjs | null {
  if (v === null || v === undefined || v === '') return null;
  // Millisecond counts sometimes arrive as digit strings.
  const d = typeof v === 'string' && /^\d+$/.test(v) ? dayjs(Number(v)) : dayjs(v as string | number | Date);
  return d.isValid() ? d : null;
}

/** Local date and time ("2026/1/5 09:03:07"), or `empty` when there is no usable time. */
export function fmtDateTime(v: unknown, empty = '-'): string {
  return toDay(v)?.format('YYYY/M/D HH:mm:ss') ?? empty;
}

/** Local time of day ("09:03:07"), or `empty` when there is no usable time. */
export function fmtTimeOfDay(v: unknown, empty = '-'): string {
  return toDay(v)?.format('HH:mm:ss') ?? empty;
}

/** The UTC calendar day of a moment, YYYY-MM-DD. */
export const utcDay = (d: Date): string => d.toISOString().slice(0, 10);
