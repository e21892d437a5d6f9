// The collection, retention and archive settings the page edits.

export type Editor = 'switch' | 'text' | 'number';
export type Section = 'collect' | 'retention' | 'archive';
export type SettingField = {
  section: Section;
  key: string;
  editor: Editor;
  label: string;
  tooltip: string;
  placeholder?: string;
};

export const SETTING_FIELDS: SettingField[] = [
  { section: 'collect', key: 'collect_enabled', editor: 'switch', label: '启用定时采集', tooltip: '关掉后 daily.mjs 会直接退出（除非加 --force）' },
  { section: 'collect', key: 'collect_time', editor: 'text', label: '每天几点跑', tooltip: '改这里之后要在 Windows 计划任务里同步改 vantor-daily-sync 的触发时间' },
  { section: 'collect', key: 'collect_sources', editor: 'text', label: '采集源', tooltip: 'adheart,gads —— 逗号分隔，去掉哪个就不采哪个', placeholder: 'adheart,gads' },
  { section: 'collect', key: 'collect_gads_domains', editor: 'number', label: 'G Ads 每次采多少域名', tooltip: '域名库 2683 个，填 3000 表示全量' },
  { section: 'collect', key: 'collect_gads_max', editor: 'number', label: '每域名最多采多少条广告', tooltip: '200 条约 2~3 页' },
  { section: 'collect', key: 'collect_gads_concurrency', editor: 'number', label: 'G Ads 并发', tooltip: '4 核 8G 建议 8~12；太高容易触发限流' },
  { section: 'collect', key: 'collect_adheart_page_size', editor: 'number', label: 'AdHeart 每页条数', tooltip: '100 条/页，40 万条需要 8000 页' },
  { section: 'retention', key: 'retention_detail_days', editor: 'number', label: '明细本地保留天数', tooltip: 'ads / adheart_products 超过这个天数的可归档上云' },
  { section: 'retention', key: 'retention_raw_days', editor: 'number', label: '原始文件本地保留天数', tooltip: 'adheart CSV / gads 报告 HTML，入库后就没用了' },
  { section: 'retention', key: 'retention_backup_keep', editor: 'number', label: '本地备份份数', tooltip: '数据库快照，建议 3' },
  { section: 'archive', key: 'archive_enabled', editor: 'switch', label: '启用归档上云', tooltip: '本地磁盘还剩多少就关着，快满了再开' },
  { section: 'archive', key: 'archive_bucket', editor: 'text', label: 'COS 存储桶', tooltip: '密钥不在这里配，在 .secrets\\cos.env' },
  { section: 'archive', key: 'archive_region', editor: 'text', label: '地域', tooltip: 'ap-hongkong' },
];

export function sectionFields(section: Section): SettingField[] {
  return SETTING_FIELDS.filter((f) => f.section === section);
}
