import { describe, expect, test } from 'vitest';
import { byAdsCount, domainsPath, ecomView, lastSeenText } from './columns';

describe('domain board', () => {
  test('sort by ads treats absent as 0', () => {
    const rows = [{ root: 'a', ads_count: 5 }, { root: 'b' }, { root: 'c', ads_count: 12 }];
    expect([...rows].sort(byAdsCount).map((r) => r.root)).toEqual(['b', 'a', 'c']);
  });

  test.each([
    [1, 'yes'],
    [0, 'no'],
    [undefined, 'none'],
    [null, 'none'],
    [2, 'none'],
  ])('ecom %j → %s', (v, view) => {
    expect(ecomView(v)).toBe(view);
  });

  test('last seen', () => {
    expect(lastSeenText(undefined)).toBe('-');
    expect(lastSeenText('')).toBe('-');
    expect(lastSeenText('not a date')).toBe('not a date');
    expect(lastSeenText('2024-05-01T08:09:10Z')).toBe(new Date('2024-05-01T08:09:10Z').toLocaleString('zh-CN'));
  });

  test('path', () => {
    expect(domainsPath(3, 50)).toBe('/api/domains?page=3&pageSize=50');
  });
});
