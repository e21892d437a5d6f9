// AdHeart tabs, sorts, media and the product query.
import { encodePairs, type Option } from '../common/grid';

export const TABS: { key: string; label: string; sort: string }[] = [
  { key: 'new_today', label: '今日首次发现', sort: 'newest' },
  { key: 'strong_validation', label: '强验证', sort: 'validation' },
  { key: 'multi_seller', label: '多卖家', sort: 'advertisers' },
  { key: 'emerging', label: '早期增长', sort: 'market' },
  { key: 'active_momentum', label: '活跃投放', sort: 'ads' },
  { key: 'creative_rich', label: '素材丰富', sort: 'creatives' },
  { key: 'all', label: '全部产品', sort: 'priority' },
];

export const sortForTab = (tab: string): string => TABS.find((t) => t.key === tab)?.sort ?? 'priority';

export const SORT_OPTIONS: Option[] = [
  { value: 'priority', label: '综合优先级' },
  { value: 'validation', label: '验证分从高到低' },
  { value: 'daily', label: '机会分从高到低' },
  { value: 'advertisers', label: '卖家数从高到低' },
  { value: 'ads', label: '广告数从高到低' },
  { value: 'creatives', label: '素材数从高到低' },
  { value: 'newest', label: '最近创建优先' },
  { value: 'market', label: '市场信号从高到低' },
];

export const MEDIA_OPTIONS: Option[] = [
  { value: 'all', label: '全部素材' },
  { value: 'video', label: '只看视频' },
  { value: 'image', label: '只看图片' },
  { value: 'none', label: '无缩略图' },
];

export type AdheartParams = {
  page: number;
  pageSize: number;
  sort: string;
  tab: string;
  q: string;
  media: string;
  minPrimary: string;
  minSecondary: string;
};

export const ADHEART_DEFAULTS = { tab: 'all', q: '', sort: 'priority', media: 'all', minPrimary: '', minSecondary: '' };

export function adheartQuery(p: AdheartParams): string {
  const pairs: [string, string | number][] = [
    ['page', p.page],
    ['pageSize', p.pageSize],
    ['sort', p.sort],
    ['tab', p.tab],
  ];
  if (p.q !== '') pairs.push(['q', p.q]);
  if (p.media !== 'all') pairs.push(['media', p.media]);
  // A score still being typed (".", "1.2.3") is no filter yet.
  if (isDecimal(p.minPrimary)) pairs.push(['minPrimary', p.minPrimary]);
  if (isDecimal(p.minSecondary)) pairs.push(['minSecondary', p.minSecondary]);
  return encodePairs(pairs);
}

export const ADHEART_LIST_PATH = '/api/adheart/products?';
export const decimalOnly = (text: string): string => text.replace(/[^0-9.]/g, '');
/** "7", "7.5", ".5" and "7." are numbers; "", "." and "1.2.3" are not. */
export const isDecimal = (text: string): boolean => /^(\d+\.?\d*|\.\d+)$/.test(text);

export type TitleMode = 'orig' | 'zh';
export const TITLE_MODE_KEY = 'vantor.titleMode';
export const TITLE_MODES: Option[] = [
  { value: 'orig', label: '原文优先' },
  { value: 'zh', label: '中文优先' },
];

export function readTitleMode(): TitleMode {
  try {
    return window.localStorage.getItem(TITLE_MODE_KEY) === 'zh' ? 'zh' : 'orig';
  } catch {
    return 'orig';
  }
}

export function writeTitleMode(mode: TitleMode): void {
  try {
    window.localStorage.setItem(TITLE_MODE_KEY, mode);
  } catch {
    // not kept without storage
  }
}

export const SEARCH_DOMAIN_EVENT = 'vantor:search-domain';

export function searchDomain(domain: string): void {
  window.dispatchEvent(new CustomEvent(SEARCH_DOMAIN_EVENT, { detail: domain }));
}
