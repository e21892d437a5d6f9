import { afterEach, describe, expect, test } from 'vitest';
import { adDetailUrl, footerText, isNew, mediumOf, perAdLinks, priceView, ratioText, sameDomainOthers, segmentBadge, titles, NBSP } from './card';
import { adheartQuery, decimalOnly, readTitleMode, sortForTab, TITLE_MODE_KEY, writeTitleMode, type AdheartParams } from './query';
import type { Product } from './types';

const q = (over: Partial<AdheartParams> = {}): string =>
  adheartQuery({ page: 1, pageSize: 12, sort: 'priority', tab: 'all', q: '', media: 'all', minPrimary: '', minSecondary: '', ...over });

describe('AdHeart query', () => {
  test.each([
    ['defaults', {}, 'page=1&pageSize=12&sort=priority&tab=all'],
    ['media "all" is omitted, "none" sent', { media: 'none' }, 'page=1&pageSize=12&sort=priority&tab=all&media=none'],
    ['search then media then minimums', { page: 2, q: 'shop.com', media: 'video', minPrimary: '7.5', minSecondary: '3' }, 'page=2&pageSize=12&sort=priority&tab=all&q=shop.com&media=video&minPrimary=7.5&minSecondary=3'],
    ['tab and sort', { tab: 'multi_seller', sort: 'advertisers' }, 'page=1&pageSize=12&sort=advertisers&tab=multi_seller'],
  ])('%s', (_n, over, expected) => {
    expect(q(over)).toBe(expected);
  });

  test.each([
    ['new_today', 'newest'],
    ['strong_validation', 'validation'],
    ['multi_seller', 'advertisers'],
    ['emerging', 'market'],
    ['active_momentum', 'ads'],
    ['creative_rich', 'creatives'],
    ['all', 'priority'],
  ])('tab %s sets sort %s', (tab, sort) => {
    expect(sortForTab(tab)).toBe(sort);
  });

  test.each([
    { typed: '.', sent: false },
    { typed: '1.2.3', sent: false },
    { typed: '..', sent: false },
    { typed: '7.5', sent: true },
    { typed: '7.', sent: true },
    { typed: '.5', sent: true },
    { typed: '80', sent: true },
  ])('minimum "$typed" sent=$sent', ({ typed, sent }) => {
    const query = q({ minPrimary: typed, minSecondary: typed });
    expect(query.includes('minPrimary=')).toBe(sent);
    expect(query.includes('minSecondary=')).toBe(sent);
  });

  test('minimum fields keep digits and the decimal point', () => {
    expect(decimalOnly('7.5')).toBe('7.5');
    expect(decimalOnly('-7,5a.')).toBe('75.');
  });
});

describe('title mode storage', () => {
  afterEach(() => localStorage.clear());
  test('absent → orig; written value read back', () => {
    expect(readTitleMode()).toBe('orig');
    writeTitleMode('zh');
    expect(localStorage.getItem(TITLE_MODE_KEY)).toBe('zh');
    expect(readTitleMode()).toBe('zh');
    localStorage.setItem(TITLE_MODE_KEY, 'bogus');
    expect(readTitleMode()).toBe('orig');
  });
});

const P = (over: Partial<Product>): Product => ({ product_key: 'pk-0123456789abcdef', ...over });

describe('card derived values', () => {
  test.each([
    [0.456, '46%'],
    [1, '100%'],
    [0, '0%'],
    [undefined, '-'],
  ])('active ratio %s → %s', (r, text) => {
    expect(ratioText(r)).toBe(text);
  });

  test.each([
    ['zh', { title_zh: '同一个', title_orig: '同一个' }, '同一个', NBSP],
    ['zh', { title_zh: '中文', title_orig: 'Orig' }, '中文', 'Orig'],
    ['zh', { title_orig: 'Orig' }, 'Orig', 'Orig'],
    ['orig', { title_zh: '中文', title_orig: 'Orig' }, 'Orig', '中文'],
    ['orig', { title_zh: '中文' }, '中文', '中文'],
    ['orig', {}, '(无标题)', NBSP],
  ] as const)('mode %s %j → %j / %j', (mode, over, main, second) => {
    expect(titles(P(over), mode)).toEqual({ main, second });
  });

  test('single ad id shows no per-ad links; several show the first five', () => {
    expect(perAdLinks(P({ ad_ids: '1234567890123' }))).toBeNull();
    expect(perAdLinks(P({}))).toBeNull();
    const many = perAdLinks(P({ ad_ids: ['111111111', '222222222', '333333333', '444444444', '555555555', '666666666', '777777777'].join('|') }))!;
    expect(many.total).toBe(7);
    expect(many.links.map((l) => l.label)).toEqual(['111111', '222222', '333333', '444444', '555555']);
    expect(many.links[0].url).toBe(adDetailUrl('111111111'));
    expect(adDetailUrl('42')).toBe('https://adheart.me/en/ads?detailsId=s_42');
  });

  test.each([
    [{ history_segment: 'new' }, true, '今日首次发现'],
    [{ entry_reason: '首次出现于本期' }, true, '今日首次发现'],
    [{ segment_label: '稳定', history_segment: 'old' }, false, '稳定'],
    [{ history_segment: 'old' }, false, 'old'],
    [{}, false, '持续在投'],
  ])('segment of %j', (over, fresh, badge) => {
    expect(isNew(P(over))).toBe(fresh);
    expect(segmentBadge(P(over))).toBe(badge);
  });

  test('medium, same-domain count, price and footer', () => {
    expect(mediumOf(P({ media_type: 'VIDEO/mp4' }))).toBe('video');
    expect(mediumOf(P({ media_type: 'carousel' }))).toBe('image');
    expect(sameDomainOthers(P({}))).toBe(0);
    expect(sameDomainOthers(P({ same_domain_count: 0 }))).toBe(0);
    expect(sameDomainOthers(P({ same_domain_count: 4 }))).toBe(3);
    expect(priceView(P({ price_text: '$19.99' }))).toEqual({ text: '$19.99', strong: true });
    expect(priceView(P({ price_text: '价格未获取' }))).toEqual({ text: '价格未获取', strong: false });
    expect(priceView(P({}))).toEqual({ text: '未获取', strong: false });
    expect(footerText(P({ trend_score: 2 }))).toBe('机会 - · 验证 - · 趋势 2 · Market - · 456789abcdef');
    expect(footerText(P({ opportunity_score: 8.1, validation_score: 7, market_signal_score: 0 }))).toBe('机会 8.1 · 验证 7 · 趋势 0 · Market 0 · 456789abcdef');
  });
});
