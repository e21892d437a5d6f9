import { describe, expect, it } from 'vitest';
import { adheartUrl, largeNumber, opportunityColor, topVideoId, videoUrl } from './format';

describe('largeNumber', () => {
  it.each([
    [123456789, '1.23 亿'],
    [100000000, '1.00 亿'],
    [56789, '5.7 万'],
    [10000, '1.0 万'],
    [9999, '9999'],
    [0, '0'],
    [undefined, '-'],
    [null, '-'],
  ])('%s → %s', (n, want) => {
    expect(largeNumber(n)).toBe(want);
  });
});

describe('opportunityColor', () => {
  it.each([
    [90, '#cf1322'],
    [97.5, '#cf1322'],
    [89.9, undefined],
    [undefined, undefined],
  ])('%s', (score, want) => {
    expect(opportunityColor(score)).toBe(want);
  });
});

describe('outside links', () => {
  it('builds the watch and detail pages', () => {
    expect(videoUrl('dQw4w9WgXcQ')).toBe('https://www.youtube.com/watch?v=dQw4w9WgXcQ');
    expect(adheartUrl('prod_0123456789abcdef0123')).toBe('https://adheart.me/en/ads?detailsId=s_456789abcdef0123');
  });
});

describe('which top rows are videos', () => {
  it.each([
    [{ gk: 'dQw4w9WgXcQ' }, 'dQw4w9WgXcQ'],
    [{ gk: 'CR123456789012345678' }, ''],
    [{ gk: 'dQw4w9WgXc' }, ''],
    [{ gk: 'dQw4w9WgXcQ', format: 'image' }, ''],
    [{ gk: 'CR123456789012345678', format: 'video', video_id: 'abcdefghijk' }, 'abcdefghijk'],
    [{ gk: 'dQw4w9WgXcQ', format: 'video' }, 'dQw4w9WgXcQ'],
    [{ gk: 'a b/c?d=e&f' }, ''],
  ])('%j → %j', (row, id) => {
    expect(topVideoId(row)).toBe(id);
  });
});
