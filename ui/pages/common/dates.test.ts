import { describe, expect, test } from 'vitest';
import { fmtDateTime, fmtTimeOfDay, utcDay } from './dates';

// The page's own zh-CN formatting is the oracle the texts must keep matching.
const zhDateTime = (v: number | string) => new Date(v).toLocaleString('zh-CN', { hour12: false });
const zhTime = (v: number | string) => new Date(v).toLocaleTimeString('zh-CN', { hour12: false });

describe('date texts', () => {
  test.each([
    { what: 'a morning in January', v: new Date(2026, 0, 5, 9, 3, 7).getTime() },
    { what: 'just after midnight', v: new Date(2026, 11, 31, 0, 0, 1).getTime() },
    { what: 'an afternoon', v: new Date(2025, 9, 15, 23, 59, 59).getTime() },
    { what: 'an ISO text', v: '2024-05-01T08:09:10Z' },
  ])('$what reads as zh-CN does', ({ v }) => {
    expect(fmtDateTime(v)).toBe(zhDateTime(v));
    expect(fmtTimeOfDay(v)).toBe(zhTime(v));
  });

  test.each([
    { v: String(new Date(2026, 0, 5, 9, 3, 7).getTime()), want: '2026/1/5 09:03:07' },
    { v: undefined, want: '-' },
    { v: null, want: '-' },
    { v: '', want: '-' },
    { v: 'soon', want: '-' },
  ])('$v → $want', ({ v, want }) => {
    expect(fmtDateTime(v)).toBe(want);
  });

  test('an empty text of its own', () => {
    expect(fmtDateTime(undefined, '从未')).toBe('从未');
    expect(fmtTimeOfDay('x', '…')).toBe('…');
  });

  test('the UTC day, whatever the local zone', () => {
    expect(utcDay(new Date(Date.UTC(2026, 0, 4, 16, 30)))).toBe('2026-01-04');
  });
});
