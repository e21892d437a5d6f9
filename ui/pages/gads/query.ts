// The G Ads filter set and the list query built from it.
import { encodePairs } from '../common/grid';

export const FILTER_KEYS = [
  'type',
  'q',
  'language',
  'channel',
  'domain',
  'status',
  'minViews',
  'minDeltaLast',
  'minDeltaFirst',
  'domainsMin',
  'sort',
  'uploadStart',
  'uploadEnd',
  'uploadPreset',
  'date',
  'collectDate',
] as const;

export type FilterKey = (typeof FILTER_KEYS)[number];
export type FilterSet = Record<FilterKey, string>;

export const DEFAULT_FILTERS: FilterSet = {
  type: '',
  q: '',
  language: '',
  channel: '',
  domain: '',
  status: '',
  minViews: '',
  minDeltaLast: '',
  minDeltaFirst: '',
  domainsMin: '',
  sort: 'default',
  uploadStart: '',
  uploadEnd: '',
  uploadPreset: '',
  date: '',
  collectDate: '',
};

export const RECENT_DAYS = 3;

export type ListParams = {
  filters: FilterSet;
  page: number;
  pageSize: number;
  recent: boolean;
  favOnly: boolean;
  folder: string;
};

export function gadsQuery(p: ListParams): string {
  const pairs: [string, string | number][] = [
    ['page', p.page],
    ['pageSize', p.pageSize],
  ];
  for (const key of FILTER_KEYS) {
    const v = p.filters[key];
    if (v === undefined || v === null || v === '') continue;
    // A number still being typed ("-", "5-") is no filter yet.
    const numeric = NUMERIC_FIELDS.find((n) => n.key === key);
    if (numeric && !numeric.complete(v)) continue;
    pairs.push([key, v]);
  }
  if (p.recent) pairs.push(['recentDays', RECENT_DAYS]);
  if (p.favOnly && p.folder !== '') pairs.push(['favFolder', p.folder]);
  return encodePairs(pairs);
}

export const GADS_LIST_PATH = '/api/gads/ads?';

// Numeric text fields are cleaned at each keystroke.
export const digitsOnly = (text: string): string => text.replace(/[^0-9]/g, '');
export const digitsAndMinus = (text: string): string => text.replace(/[^0-9-]/g, '');

export const isWholeNumber = (text: string): boolean => /^\d+$/.test(text);
export const isSignedWholeNumber = (text: string): boolean => /^-?\d+$/.test(text);

// width: what the field needs to show its label whole (it is also the placeholder).
export const NUMERIC_FIELDS: { key: FilterKey; label: string; width: number; clean: (t: string) => string; complete: (t: string) => boolean }[] = [
  { key: 'minViews', label: '最低 YouTube 播放量', width: 172, clean: digitsOnly, complete: isWholeNumber },
  { key: 'minDeltaLast', label: '较上次最少增加', width: 132, clean: digitsAndMinus, complete: isSignedWholeNumber },
  { key: 'minDeltaFirst', label: '较首次最少增加', width: 132, clean: digitsAndMinus, complete: isSignedWholeNumber },
  { key: 'domainsMin', label: '投放域名数 ≥', width: 124, clean: digitsOnly, complete: isWholeNumber },
];

// Every filter change goes back to page 1 except the last-shown date.
export const keepsPage = (key: FilterKey): boolean => key === 'date';
