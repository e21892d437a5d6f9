import { describe, expect, it } from 'vitest';
import { eventItems, jobParams, lastRunAt, progressLine, progressPct, runDuration, stateColor } from './logic';

describe('runDuration', () => {
  it.each([
    ['90 s rounds up to 2 minutes', 1_000_000, 1_090_000, '2 分'],
    ['under half a minute', 1_000_000, 1_029_000, '0 分'],
    ['an hour', 0, 3_600_000, '60 分'],
    ['no end yet', 1_000_000, undefined, '进行中'],
    ['null end', 1_000_000, null, '进行中'],
    ['no start', undefined, 1_000_000, '-'],
  ])('%s', (_, started, ended, want) => {
    expect(runDuration(started, ended)).toBe(want);
  });
});

describe('stateColor', () => {
  it.each([
    ['queued', 'default'],
    ['skipped', 'default'],
    ['running', 'processing'],
    ['succeeded', 'success'],
    ['ok', 'success'],
    ['failed', 'error'],
    ['canceled', 'warning'],
    ['interrupted', 'warning'],
    ['partial', 'warning'],
    ['whatever', 'default'],
    [undefined, 'default'],
  ])('%s → %s', (state, want) => {
    expect(stateColor(state)).toBe(want);
  });
});

describe('progressLine and bar', () => {
  it.each([
    ['pct 0 is a known 0%', { phase: 'collect', current: 0, total: 10, pct: 0 }, 'collect · 0/10 · 0%', 0],
    ['pct absent is indeterminate', { phase: 'collect', current: 3, total: 10 }, 'collect · 3/10 · 不确定进度', 0],
    ['missing phase and counts', {}, '- · 0/0 · 不确定进度', 0],
    ['eta in rounded minutes', { phase: 'fetch', current: 5, total: 10, pct: 50, etaSec: 150 }, 'fetch · 5/10 · 50% · 剩余约 3 分钟', 50],
    ['eta 0 is not shown', { phase: 'fetch', current: 10, total: 10, pct: 100, etaSec: 0 }, 'fetch · 10/10 · 100%', 100],
    ['bar stops at 100', { phase: 'x', current: 1, total: 1, pct: 140 }, 'x · 1/1 · 140%', 100],
    ['non-numeric pct leaves the bar empty', { phase: 'x', pct: 'abc' }, 'x · 0/0 · abc%', 0],
  ])('%s', (_, progress, line, pct) => {
    expect(progressLine(progress)).toBe(line);
    expect(progressPct(progress)).toBe(pct);
  });
});

describe('eventItems', () => {
  it('keeps the last eight, colours by type and reads line, phase or path', () => {
    const events = [
      ...Array.from({ length: 5 }, (_, i) => ({ type: 'log', payload: JSON.stringify({ line: `old ${i}` }) })),
      { type: 'log', payload: JSON.stringify({ line: 'x'.repeat(100) }) },
      { type: 'phase', payload: JSON.stringify({ phase: 'collect' }) },
      { type: 'error', payload: JSON.stringify({ line: 'boom' }) },
      { type: 'artifact', payload: JSON.stringify({ path: 'reports/a.html' }) },
      { type: 'log', payload: 'not json' },
      { type: 'done', payload: JSON.stringify({ line: '', phase: 'finish' }) },
      { type: 'log', payload: JSON.stringify({ line: 'last' }) },
    ];
    const items = eventItems(events);
    expect(items.map((i) => i.text)).toEqual([
      '[log] old 4',
      `[log] ${'x'.repeat(70)}`,
      '[phase] collect',
      '[error] boom',
      '[artifact] reports/a.html',
      '[log] ',
      '[done] finish',
      '[log] last',
    ]);
    expect(items.map((i) => i.color)).toEqual(['blue', 'blue', 'blue', 'red', 'blue', 'blue', 'green', 'blue']);
  });

  it('gives nothing for a missing event list', () => {
    expect(eventItems(undefined)).toEqual([]);
  });
});

describe('jobParams', () => {
  it.each([
    ['nothing filled', undefined, null, {}],
    ['blank domain', '  ', undefined, {}],
    ['both', 'shop.example.com', 50, { domain: 'shop.example.com', max: 50 }],
    ['only max', '', 200, { max: 200 }],
  ])('%s', (_, domain, max, want) => {
    expect(jobParams(domain, max)).toEqual(want);
  });
});

describe('lastRunAt', () => {
  it('takes the first run of the source, newest first', () => {
    const runs = [
      { source: 'gads', started_at: 30 },
      { source: 'adheart', started_at: 20 },
      { source: 'gads', started_at: 10 },
    ];
    expect(lastRunAt(runs, 'gads')).toBe(30);
    expect(lastRunAt(runs, 'adheart')).toBe(20);
    expect(lastRunAt([], 'gads')).toBeUndefined();
  });
});
