import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { button, fakeApi, withApp } from '../../test/kit';

const api = vi.hoisted(() => ({ current: null as null | ((...a: any[]) => Promise<any>) }));
vi.mock('../../api', async (orig) => ({ ...(await orig<typeof import('../../api')>()), apiRequest: (...a: any[]) => api.current!(...a) }));

import AdheartPage from './index';
import { SEARCH_DOMAIN_EVENT, TITLE_MODE_KEY } from './query';

const product = (i: number) => ({
  product_key: `product-key-${i}`,
  title_orig: `Orig ${i}`,
  title_zh: `中文 ${i}`,
  domain: `d${i}.example`,
  active_ad_ratio: 0.456,
  same_domain_count: 3,
  ad_ids: i === 0 ? '900000000001|900000000002' : '900000000003',
});

function server() {
  return fakeApi({
    'GET /api/adheart/facets': () => ({ ok: true, total: 30, domains: 9, maxValidation: 9.5, maxOpportunity: 8, tabs: { multi_seller: 4, all: 30 } }),
    'GET /api/adheart/products?': () => ({ ok: true, data: [product(0), product(1)], total: 30 }),
  });
}

const lastList = (s: ReturnType<typeof server>) => s.paths('/api/adheart/products').at(-1)!;
const pick = async (label: string, option: string) => {
  const select = document.querySelector(`[aria-label="${label}"]`)!.closest('.ant-select')!;
  fireEvent.mouseDown(select.querySelector('.ant-select-content, .ant-select-selector') ?? select);
  const opt = await waitFor(() => {
    const hit = Array.from(document.querySelectorAll('.ant-select-item-option')).find((o) => o.textContent === option);
    if (!hit) throw new Error('no option ' + option);
    return hit;
  });
  fireEvent.click(opt);
};

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('AdheartPage', () => {
  test('first load, card values, tab sets sort, later sort keeps the tab', async () => {
    const s = server();
    api.current = s.fn;
    render(withApp(<AdheartPage />));
    await screen.findByText('Orig 0');
    expect(s.paths('/api/adheart/products')[0]).toBe('/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all');
    expect(screen.getByText('30 个合格产品 · 9 个域名 · 最高验证分 9.5 · 最高机会分 8')).toBeTruthy();
    expect(screen.getAllByText('46%')).toHaveLength(2);
    // only the product with two ids has per-ad links
    expect(screen.getAllByText('AdHeart 逐条看：', { exact: false })).toHaveLength(1);
    expect(screen.getByText('000001')).toBeTruthy();

    await pick('排序', '验证分从高到低');
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=validation&tab=all'));
    fireEvent.click(button('多卖家 4'));
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=advertisers&tab=multi_seller'));
    await pick('排序', '广告数从高到低');
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=ads&tab=multi_seller'));
  });

  test('"站内同款" searches the domain without touching the box; minimums keep the decimal point', async () => {
    const s = server();
    api.current = s.fn;
    render(withApp(<AdheartPage />));
    await screen.findByText('Orig 1');
    fireEvent.click(button('站内同款', document.querySelector('[data-product="product-key-1"]')!));
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all&q=d1.example'));
    expect((screen.getByPlaceholderText('搜索域名、标题、文案、价格、广告ID') as HTMLInputElement).value).toBe('');

    fireEvent.change(screen.getByPlaceholderText('最低验证分'), { target: { value: '7.5分' } });
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all&q=d1.example&minPrimary=7.5'));

    window.dispatchEvent(new CustomEvent(SEARCH_DOMAIN_EVENT));
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all&minPrimary=7.5'));
  });

  test('cards mount no widget-kit button or tooltip each; the same-domain hint comes on hover', async () => {
    api.current = server().fn;
    render(withApp(<AdheartPage />));
    await screen.findByText('Orig 1');
    const card = document.querySelector('[data-product="product-key-1"]') as HTMLElement;
    expect(card.querySelectorAll('.ant-btn, .ant-tag')).toHaveLength(0);
    expect(document.querySelector('.ant-tooltip')).toBeNull();
    fireEvent.mouseEnter(button('站内同款', card).parentElement!);
    expect(await screen.findByText(/^同域名下还有 \d+ 个产品$/)).toBeTruthy();
  });

  test('medium "all" is not sent, "none" is; the title mode is stored', async () => {
    const s = server();
    api.current = s.fn;
    render(withApp(<AdheartPage />));
    await screen.findByText('Orig 0');
    await pick('素材', '无缩略图');
    await waitFor(() => expect(lastList(s)).toBe('/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all&media=none'));
    await pick('标题', '中文优先');
    await screen.findByText('中文 0');
    expect(localStorage.getItem(TITLE_MODE_KEY)).toBe('zh');
  });

  test.each([
    { change: 'medium', act: () => pick('素材', '只看视频'), key: 'media=video' },
    { change: 'sort', act: () => pick('排序', '卖家数从高到低'), key: 'sort=advertisers' },
  ])('a $change change that keeps the page past the new end shows the last page that exists', async ({ act, key }) => {
    // 30 products (3 pages of 12) without the filter, 14 (2 pages) with it.
    const s = fakeApi({
      'GET /api/adheart/facets': () => ({ ok: true, total: 30, tabs: { all: 30 } }),
      'GET /api/adheart/products?': (c) => {
        const q = new URLSearchParams(c.path.split('?')[1]);
        const narrowed = c.path.includes(key);
        const total = narrowed ? 14 : 30;
        const page = Number(q.get('page'));
        const data = (page - 1) * 12 < total ? [{ ...product(page), title_orig: `P${page}${narrowed ? ' narrowed' : ''}` }] : [];
        return { ok: true, data, total };
      },
    });
    api.current = s.fn;
    render(withApp(<AdheartPage />));
    await screen.findByText('P1');
    fireEvent.click(screen.getByTitle('3').querySelector('a')!);
    await screen.findByText('P3');
    await act();
    await screen.findByText('P2 narrowed');
    expect(screen.queryByText('当前标签和筛选条件下没有产品')).toBeNull();
    const pages = s.paths('/api/adheart/products').filter((p) => p.includes(key)).map((p) => new URLSearchParams(p.split('?')[1]).get('page'));
    expect(pages.slice(0, 2)).toEqual(['3', '2']);
  });
});
