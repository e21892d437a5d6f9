import { hearLoss, renderPage } from '../../test/kit';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiAnswer } from '../../api';

const apiRequest = vi.fn<(method: string, path: string) => Promise<ApiAnswer>>();
vi.mock('../../api', async () => {
  const { lossAware } = await import('../../test/kit');
  return {
    apiRequest: lossAware((m: string, p: string) => apiRequest(m, p)),
    toError: (e: unknown) => (e instanceof Error ? e : new Error(String(e))),
  };
});
const { default: OverviewPage } = await import('./index');
const { default: TodayPage } = await import('../today/index');

const stats = { ok: true, ads: 5258, domains: 240, advertisers: 1323, links: 2135, jobs: 6, devicesPending: 0 };

beforeEach(() => {
  apiRequest.mockReset();
});
afterEach(cleanup);

const statValue = (title: string) =>
  screen.getByText(title).closest('.ant-statistic')!.querySelector('.ant-statistic-content')!.textContent;

describe('OverviewPage', () => {
  it('lists a refused /api/me as a problem and still shows the stats', async () => {
    apiRequest.mockImplementation(async (_m, p) => (p === '/api/me' ? { ok: false, code: 'E_NOT_READY' } : stats));
    const lost = hearLoss();
    renderPage(<OverviewPage />);
    await screen.findByText('/api/me → E_NOT_READY');
    expect(screen.getByText('有接口没取到数据：')).toBeTruthy();
    expect(statValue('广告')).toBe('5,258');
    expect(statValue('待审批设备')).toBe('0');
    expect(statValue('TPM 保护')).toBe('-');
    expect(screen.getByText('（未取到水印策略） · 透明度 0.08')).toBeTruthy();
    expect(lost).not.toHaveBeenCalled();
  });

  it('joins two problems and hands a failure to the session-lost handler', async () => {
    apiRequest.mockImplementation(async () => ({ ok: false }));
    renderPage(<OverviewPage />);
    const problems = await screen.findByText(/\/api\/me → unknown/);
    // ideographic spaces around the bar (the default matcher would fold them)
    expect(problems.textContent).toBe('/api/me → unknown　|　/api/stats → unknown');

    cleanup();
    apiRequest.mockReset();
    apiRequest.mockImplementation(() => Promise.reject(new Error('')));
    const lost = hearLoss();
    renderPage(<OverviewPage />);
    await waitFor(() => expect(lost).toHaveBeenCalledWith('E_ME'));
    expect(apiRequest).not.toHaveBeenCalledWith('GET', '/api/stats');
  });
});

describe('TodayPage', () => {
  it('shows the counts and both empty notices for empty top lists', async () => {
    apiRequest.mockResolvedValue({
      ok: true,
      gads: { newCards: 0, newAds: 12, top: [] },
      adheart: { newProducts: 3, top: [] },
      sources: { gads: { at: null }, adheart: { at: null } },
    });
    renderPage(<TodayPage />);
    // The empty notices also show before the answer; wait for the answer's figures.
    await screen.findByText('原始广告 12 条 · 上次同步 从未');
    expect(screen.getByText('本次同步没有新卡片')).toBeTruthy();
    expect(screen.getByText('本次同步没有新产品')).toBeTruthy();
    expect(statValue('AdHeart 新增产品')).toBe('3个');
  });

  it('shows hot scores in red and large view counts in units', async () => {
    apiRequest.mockResolvedValue({
      ok: true,
      gads: { newCards: 1, newAds: 1, top: [{ gk: 'abc', headline: 'h', domain: 'd.com', views: 123456789, ad_count: 4, domain_count: 2 }] },
      adheart: {
        newProducts: 2,
        top: [
          { product_key: 'p1', title_zh: '中文名', domain: 'a.com', opportunity_score: 90, advertiser_count: 1 },
          { product_key: 'p2', domain: 'b.com', opportunity_score: 89, advertiser_count: 1 },
        ],
      },
      sources: {},
    });
    renderPage(<TodayPage />);
    await screen.findByText('1.23 亿');
    expect(screen.getByText('中文名')).toBeTruthy();
    expect(screen.getByText('90').style.color).toBe('rgb(207, 19, 34)');
    expect(screen.getByText('89').style.color).toBe('');
    expect(screen.getByText('4 条广告')).toBeTruthy();
  });

  it('offers "看视频" only on video rows', async () => {
    apiRequest.mockResolvedValue({
      ok: true,
      gads: {
        newCards: 2,
        newAds: 2,
        top: [
          { gk: 'dQw4w9WgXcQ', headline: 'a video', views: 10 },
          { gk: 'CR123456789012345678', headline: 'a picture', views: 5 },
        ],
      },
      adheart: { newProducts: 0, top: [] },
      sources: {},
    });
    renderPage(<TodayPage />);
    await screen.findByText('a picture');
    const rows = Array.from(document.querySelectorAll('tr[data-row-key]'));
    expect(rows.map((r) => [r.getAttribute('data-row-key'), r.textContent?.includes('看视频')])).toEqual([
      ['dQw4w9WgXcQ', true],
      ['CR123456789012345678', false],
    ]);
  });

  it('a failure goes to the session-lost handler', async () => {
    apiRequest.mockImplementation(() => Promise.reject(new Error('E_DEVICE_REVOKED')));
    const lost = hearLoss();
    renderPage(<TodayPage />);
    await waitFor(() => expect(lost).toHaveBeenCalledWith('E_DEVICE_REVOKED'));
  });
});
