// Fixed choices of the G Ads filter panel.
import type { Option } from '../common/grid';

export const TYPE_BUTTONS: Option[] = [
  { value: '', label: '全部广告' },
  { value: 'image', label: '图片广告' },
  { value: 'text', label: '文字广告' },
  { value: 'video', label: '视频广告' },
];

export const SORT_OPTIONS: Option[] = [
  { value: 'default', label: '默认顺序' },
  { value: 'views_desc', label: '播放量从高到低' },
  { value: 'views_asc', label: '播放量从低到高' },
  { value: 'delta_last_desc', label: '较上次增量 高→低' },
  { value: 'delta_last_asc', label: '较上次增量 低→高' },
  { value: 'delta_first_desc', label: '较首次增量 高→低' },
  { value: 'delta_first_asc', label: '较首次增量 低→高' },
  { value: 'domains_desc', label: '投放域名数 高→低' },
  { value: 'domains_asc', label: '投放域名数 低→高' },
  { value: 'upload_desc', label: '上传日期从新到旧' },
  { value: 'upload_asc', label: '上传日期从旧到新' },
];

export const UPLOAD_PRESETS: Option[] = [
  { value: '', label: '全部上传时间' },
  { value: '7', label: '近 7 天内上传' },
  { value: '14', label: '近 14 天内上传' },
  { value: '30', label: '近 30 天内上传' },
  { value: '90', label: '近 90 天内上传' },
  { value: '180', label: '近半年内上传' },
  { value: '365', label: '近 1 年内上传' },
];

export const STATUS_OPTIONS: Option[] = [
  { value: '', label: '全部状态' },
  { value: 'extracted', label: '已提取预览' },
  { value: 'unresolved', label: '待补采 / 展示受限' },
];

export const PAGE_SIZES = [24, 48, 96];
