import { describe, expect, test } from 'vitest';
import { domainsPopover, embedUrl, formatViews, isPlayable, maxResPoster, videoIdOf } from './card';
import { DEFAULT_FILTERS, digitsAndMinus, digitsOnly, gadsQuery, keepsPage, type FilterSet, type ListParams } from './query';

const params = (over: Partial<ListParams> & { f?: Partial<FilterSet> } = {}): ListParams => ({
  page: 1,
  pageSize: 24,
  recent: false,
  favOnly: false,
  folder: '',
  ...over,
  filters: { ...DEFAULT_FILTERS, ...over.f },
});

describe('G Ads list query', () => {
  test.each([
    ['defaults: page, size and the default sort', params(), 'page=1&pageSize=24&sort=default'],
    [
      'filters follow the table order, not the order they were set',
      params({ page: 3, pageSize: 48, f: { collectDate: '2024-05-01', q: 'shoes & socks', type: 'video', minViews: '1000', domain: 'a.com', uploadPreset: '30' } }),
      'page=3&pageSize=48&type=video&q=shoes%20%26%20socks&domain=a.com&minViews=1000&sort=default&uploadPreset=30&collectDate=2024-05-01',
    ],
    ['recent switch adds recentDays=3 after the filters', params({ recent: true, f: { sort: 'views_desc' } }), 'page=1&pageSize=24&sort=views_desc&recentDays=3'],
    ['favourites only with a folder', params({ favOnly: true, folder: '7', recent: true }), 'page=1&pageSize=24&sort=default&recentDays=3&favFolder=7'],
    ['favourites only without a folder sends no favFolder', params({ favOnly: true, folder: '' }), 'page=1&pageSize=24&sort=default'],
    ['a folder without the switch is not sent', params({ folder: '7' }), 'page=1&pageSize=24&sort=default'],
    ['negative delta kept', params({ f: { minDeltaLast: '-50', minDeltaFirst: '10' } }), 'page=1&pageSize=24&minDeltaLast=-50&minDeltaFirst=10&sort=default'],
  ])('%s', (_name, p, expected) => {
    expect(gadsQuery(p)).toBe(expected);
  });

  test('only the last-shown date keeps the page', () => {
    expect(keepsPage('date')).toBe(true);
    expect(['type', 'q', 'collectDate', 'sort', 'minViews'].some((k) => keepsPage(k as never))).toBe(false);
  });
});

describe('numbers still being typed are no filter', () => {
  test.each([
    { field: 'minDeltaLast', typed: '-', sent: false },
    { field: 'minDeltaLast', typed: '5-', sent: false },
    { field: 'minDeltaFirst', typed: '1-2', sent: false },
    { field: 'minDeltaFirst', typed: '--3', sent: false },
    { field: 'minDeltaLast', typed: '-3', sent: true },
    { field: 'minDeltaFirst', typed: '0', sent: true },
    { field: 'minViews', typed: '1000', sent: true },
    { field: 'domainsMin', typed: '2', sent: true },
  ])('$field "$typed" sent=$sent', ({ field, typed, sent }) => {
    const query = gadsQuery(params({ f: { [field]: typed } }));
    expect(query.includes(`${field}=`)).toBe(sent);
    if (sent) expect(query).toContain(`${field}=${encodeURIComponent(typed)}`);
  });
});

describe('numeric field filtering', () => {
  test.each([
    ['1,234abc5', '12345', '12345'],
    ['-500', '500', '-500'],
    ['１２ 3x-4', '34', '3-4'],
    ['', '', ''],
  ])('%j → views %j, deltas %j', (typed, views, delta) => {
    expect(digitsOnly(typed)).toBe(views);
    expect(digitsAndMinus(typed)).toBe(delta);
  });
});

describe('card rules', () => {
  test.each([
    [{ format: 'video', gk: 'abcdefghijk' }, 'abcdefghijk', true],
    [{ format: 'video', gk: 'abcdefghijkl' }, '', false],
    [{ format: 'video', gk: 'x', video_id: 'dQw4w9WgXcQ' }, 'dQw4w9WgXcQ', true],
    [{ format: 'image', gk: 'abcdefghijk' }, 'abcdefghijk', false],
    [{ format: 'video' }, '', false],
  ])('%j → video id %j, playable %j', (card, id, playable) => {
    expect(videoIdOf(card)).toBe(id);
    expect(isPlayable(card)).toBe(playable);
  });

  test.each([
    [{ domains: ['a.com'], domain_count: 5 }, null],
    [{ domains: [], domain_count: 0 }, null],
    [{ domain_count: 3 }, null],
    [{ domains: ['a.com', 'b.com'], domain_count: 2 }, { list: ['a.com', 'b.com'], more: 0 }],
    [{ domains: ['a.com', 'b.com'], domain_count: 9 }, { list: ['a.com', 'b.com'], more: 7 }],
  ])('domains pop-over of %j', (card, expected) => {
    expect(domainsPopover(card)).toEqual(expected);
  });

  test.each([
    [{ max_views: 1234567, views: 5 }, '1,234,567'],
    [{ views: '98765' }, '98,765'],
    [{ views: 0 }, '0'],
    [{}, '-'],
    [{ views: '约 1 万' }, '约 1 万'],
    [{ views: -1234.5 }, '-1,234.5'],
    [{ views: 999 }, '999'],
  ])('views of %j', (card, text) => {
    expect(formatViews(card)).toBe(text);
  });

  test('embed is the privacy-enhanced player with the fixed query', () => {
    expect(embedUrl('dQw4w9WgXcQ')).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&rel=0&modestbranding=1');
    expect(embedUrl('')).toBe('');
    // a hostile id cannot leave the embed path
    expect(embedUrl('a/../b?x=1')).toBe('https://www.youtube-nocookie.com/embed/a%2F..%2Fb%3Fx%3D1?autoplay=1&rel=0&modestbranding=1');
  });

  test.each([
    ['https://i.ytimg.com/vi/x/hqdefault.jpg', 'https://i.ytimg.com/vi/x/maxresdefault.jpg'],
    ['https://i.ytimg.com/vi/x/mqdefault.jpg', 'https://i.ytimg.com/vi/x/maxresdefault.jpg'],
    ['https://h/hqdefault.jpg/hqdefault.jpg', 'https://h/maxresdefault.jpg/hqdefault.jpg'],
    ['https://h/pic.png', 'https://h/pic.png'],
  ])('poster %s', (from, to) => {
    expect(maxResPoster(from)).toBe(to);
  });
});
