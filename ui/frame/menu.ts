export type PageKey = 'today' | 'overview' | 'gads' | 'adheart' | 'domains' | 'jobs' | 'settings' | 'admin';

export const MENU: ReadonlyArray<{ key: PageKey; label: string }> = [
  { key: 'today', label: '今日新增' },
  { key: 'overview', label: '概览' },
  { key: 'gads', label: 'G Ads 素材' },
  { key: 'adheart', label: 'AdHeart 选品' },
  { key: 'domains', label: '域名板' },
  { key: 'jobs', label: '采集任务' },
  { key: 'settings', label: '系统设置' },
  { key: 'admin', label: '管理' },
];
