import { afterEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { button, fakeApi, hearLoss, withApp } from '../../test/kit';

const api = vi.hoisted(() => ({ current: null as null | ((...a: any[]) => Promise<any>) }));
vi.mock('../../api', async (orig) => {
  const { lossAware } = await import('../../test/kit');
  return { ...(await orig<typeof import('../../api')>()), apiRequest: lossAware((...a: any[]) => api.current!(...a)) };
});

import GadsPage from './index';
import { PREFETCH_DELAY_MS } from '../common/pagedList';

const HOSTILE = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
const cards = (n: number, page = 1) =>
  Array.from({ length: n }, (_, i) => ({ gk: `gk${page}-${i}`, format: 'image', headline: i === 0 ? HOSTILE : `H${page}-${i}`, domain: 'shop.example', domains: ['shop.example'], domain_count: 1, ad_count: 2 }));

function server(list: (path: string) => any = (p) => ({ ok: true, data: cards(3, Number(new URLSearchParams(p.split('?')[1]).get('page'))), total: 50 })) {
  return fakeApi({
    'GET /api/gads/facets': () => ({ ok: true, totalCards: 50, totalAds: 120, recentCards: 4, types: [{ v: 'video', c: 20 }] }),
    'GET /api/fav/folders': () => ({ ok: true, folders: [{ id: 1, name: '默认', cnt: 0 }] }),
    'GET /api/gads/ads?': (c) => list(c.path),
  });
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('GadsPage', () => {
  test('loads, prefetches the next page after the pause, and a change cancels a pending prefetch', async () => {
    // The pause is held here, so the test does not race it on a busy machine.
    const held = new Map<number, () => void>();
    let nextId = 1_000_000;
    const realSet = globalThis.setTimeout;
    const realClear = globalThis.clearTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number, ...rest: unknown[]) => {
      if (ms !== PREFETCH_DELAY_MS) return realSet(fn, ms, ...rest);
      held.set(++nextId, fn);
      return nextId;
    }) as typeof setTimeout);
    vi.spyOn(globalThis, 'clearTimeout').mockImplementation(((id?: number) => {
      if (!held.delete(id as number)) realClear(id);
    }) as typeof clearTimeout);
    const runHeld = () => {
      const due = [...held.values()];
      held.clear();
      due.forEach((fn) => fn());
    };

    const s = server();
    api.current = s.fn;
    render(withApp(<GadsPage />));
    await screen.findByText('H1-1');
    expect(s.paths('/api/gads/ads')[0]).toBe('/api/gads/ads?page=1&pageSize=24&sort=default');
    // type counts from the facets
    expect(button('视频广告 20')).toBeTruthy();
    await waitFor(() => expect(held.size).toBe(1));

    // a filter change within the pause: the old query's page 2 must never be asked for
    fireEvent.click(button('视频广告 20'));
    await waitFor(() => expect(s.paths('/api/gads/ads')).toContain('/api/gads/ads?page=1&pageSize=24&type=video&sort=default'));
    await waitFor(() => expect(held.size).toBe(1));
    runHeld();
    await waitFor(() => expect(s.paths('/api/gads/ads')).toContain('/api/gads/ads?page=2&pageSize=24&type=video&sort=default'));
    expect(s.paths('/api/gads/ads')).not.toContain('/api/gads/ads?page=2&pageSize=24&sort=default');
  });

  test('hostile strings stay text; a refused list keeps the cards under a red notice', async () => {
    let fail = false;
    const s = server((p) => (fail ? { ok: false, code: 'E_DB' } : { ok: true, data: cards(2), total: 2, p }));
    api.current = s.fn;
    const { container } = render(withApp(<GadsPage />));
    await screen.findByText(HOSTILE);
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect(container.querySelector('script')).toBeNull();
    expect((window as any).__pwned).toBeUndefined();

    fail = true;
    await waitFor(() => expect(button('应用').className).not.toMatch(/loading/));
    fireEvent.click(button('应用'));
    await screen.findByText('G Ads 接口失败：E_DB');
    expect(screen.getByText('H1-1')).toBeTruthy();
  });

  test('cards share one stylesheet and mount no widget-kit tag or button each', async () => {
    const s = server((p) => ({ ok: true, data: cards(3, Number(new URLSearchParams(p.split('?')[1]).get('page'))).map((c) => ({ ...c, landing: 'https://shop.example/' })), total: 50 }));
    api.current = s.fn;
    render(withApp(<GadsPage />));
    await screen.findByText('H1-1');
    const grid = document.querySelector('[data-grid="gads"]') as HTMLElement;
    expect(within(grid).getAllByRole('button', { name: '落地页' })).toHaveLength(3);
    expect(grid.querySelectorAll('.ant-tag, .ant-btn')).toHaveLength(0);
    expect(document.querySelectorAll('style[data-vantor="cards"]')).toHaveLength(1);
  });

  test('a failing list reports session loss with the error message', async () => {
    const lost = hearLoss();
    const s = server(() => {
      throw new Error('E_NOT_LOGGED_IN');
    });
    api.current = s.fn;
    render(withApp(<GadsPage />));
    await waitFor(() => expect(lost).toHaveBeenCalledWith('E_NOT_LOGGED_IN'));
  });

  test('an empty list shows the notice and never prefetches', async () => {
    const s = server(() => ({ ok: true, data: [], total: 0 }));
    api.current = s.fn;
    render(withApp(<GadsPage />));
    await screen.findByText('当前筛选条件下没有广告');
    await new Promise((r) => setTimeout(r, 1000));
    expect(s.paths('/api/gads/ads').some((p) => p.includes('page=2'))).toBe(false);
  });

  test('numeric fields keep only allowed characters and go back to page 1', async () => {
    const s = server();
    api.current = s.fn;
    render(withApp(<GadsPage />));
    await screen.findByText('H1-1');
    fireEvent.change(screen.getByPlaceholderText('最低 YouTube 播放量'), { target: { value: '-1,2a3' } });
    fireEvent.change(screen.getByPlaceholderText('较上次最少增加'), { target: { value: '-5x' } });
    await waitFor(() => expect(s.paths('/api/gads/ads')).toContain('/api/gads/ads?page=1&pageSize=24&minViews=123&minDeltaLast=-5&sort=default'));
    expect((screen.getByPlaceholderText('最低 YouTube 播放量') as HTMLInputElement).value).toBe('123');
    const grid = document.querySelector('[data-grid="gads"]') as HTMLElement;
    expect(within(grid).getAllByText(/H1-/).length).toBeGreaterThan(0);
  });
});
