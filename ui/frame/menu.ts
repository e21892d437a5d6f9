import type { ComponentType } from 'react';
import AdheartPage from '../pages/adheart';
import AdminPage from '../pages/admin';
import DomainsPage from '../pages/domains';
import GadsPage from '../pages/gads';
import JobsPage from '../pages/jobs';
import OverviewPage from '../pages/overview';
import SettingsPage from '../pages/settings';
import TodayPage from '../pages/today';

// The main menu in its order: each page's key, its label and the page.
export const MENU = [
  { key: 'today', label: '今日新增', Page: TodayPage },
  { key: 'overview', label: '概览', Page: OverviewPage },
  { key: 'gads', label: 'G Ads 素材', Page: GadsPage },
  { key: 'adheart', label: 'AdHeart 选品', Page: AdheartPage },
  { key: 'domains', label: '域名板', Page: DomainsPage },
  { key: 'jobs', label: '采集任务', Page: JobsPage },
  { key: 'settings', label: '系统设置', Page: SettingsPage },
  { key: 'admin', label: '管理', Page: AdminPage },
] as const satisfies ReadonlyArray<{ key: string; label: string; Page: ComponentType }>;

export type PageKey = (typeof MENU)[number]['key'];

export function pageOf(key: PageKey): ComponentType {
  return MENU.find((m) => m.key === key)!.Page;
}
