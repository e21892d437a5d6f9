// The sticky four-row filter panel of the G Ads page.
import { createContext, memo, useContext, useState, type ReactNode } from 'react';
import { Button, DatePicker, Input, Select, Space, Tag, Tooltip } from 'antd';
import dayjs from 'dayjs';
import { COLUMN_OPTIONS } from '../common/grid';
import { SORT_OPTIONS, STATUS_OPTIONS, TYPE_BUTTONS, UPLOAD_PRESETS } from './options';
import { NUMERIC_FIELDS, type FilterKey, type FilterSet } from './query';
import type { GadsFacets } from './types';

const DAY = 'YYYY-MM-DD';

function DateField(props: { value: string; onChange: (v: string) => void; label: string }) {
  return (
    <DatePicker
      size="small"
      aria-label={props.label}
      value={props.value ? dayjs(props.value, DAY) : null}
      format={DAY}
      onChange={(d) => props.onChange(d ? d.format(DAY) : '')}
      style={{ width: 130 }}
    />
  );
}

const Label = (props: { children: ReactNode; color?: string }) => <span style={{ fontSize: 12, color: props.color ?? '#595959', whiteSpace: 'nowrap' }}>{props.children}</span>;

// Only the apply button follows the loading flag; the rest of the panel
// stays out of the render that paints a new page of cards.
export const LoadingContext = createContext(false);

function ApplyButton(props: { onApply: () => void }) {
  const loading = useContext(LoadingContext);
  return (
    <Button size="small" type="primary" loading={loading} onClick={props.onApply} autoInsertSpace={false}>
      应用
    </Button>
  );
}

function FilterPanelView(props: {
  filters: FilterSet;
  setFilter: (key: FilterKey, value: string) => void;
  facets: GadsFacets | null;
  recent: boolean;
  onRecent: (on: boolean) => void;
  columns: number;
  onColumns: (n: number) => void;
  onReset: () => void;
  onApply: () => void;
  favourites: ReactNode;
}) {
  const { filters: f, setFilter, facets } = props;
  const [box, setBox] = useState('');
  const typeCount = (v: string) => (v === '' ? facets?.totalCards ?? 0 : facets?.types?.find((t) => t.v === v)?.c ?? 0);
  const recentBtn = (
    <Button size="small" type={props.recent ? 'primary' : 'default'} danger={props.recent} onClick={() => props.onRecent(!props.recent)}>
      <span>
        近 3 天新增 <b>{facets?.recentCards ?? 0}</b>
      </span>
    </Button>
  );

  return (
    <div
      style={{
        position: 'sticky',
        top: 64,
        zIndex: 20,
        background: '#fff',
        borderRadius: 8,
        boxShadow: '0 2px 8px rgba(0,0,0,0.08)',
        padding: '10px 12px',
        marginBottom: 12,
        display: 'flex',
        flexDirection: 'column',
        gap: 8,
      }}
    >
      <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 6 }}>
        {TYPE_BUTTONS.map((t) => (
          <Button key={t.value || 'all'} size="small" type={f.type === t.value ? 'primary' : 'default'} onClick={() => setFilter('type', t.value)}>
            <span>
              {t.label} <b>{typeCount(t.value)}</b>
            </span>
          </Button>
        ))}
        <Tag color="blue" style={{ marginInlineEnd: 0 }}>
          G Ads · 素材维度
        </Tag>
        {facets?.recentBaseDay ? <Tooltip title={`以数据最新日 ${facets.recentBaseDay} 为基准往前 3 天`}>{recentBtn}</Tooltip> : recentBtn}
        <span style={{ marginLeft: 'auto', display: 'flex', alignItems: 'center', gap: 8 }}>
          {facets && (
            <span style={{ fontSize: 12, color: '#595959' }}>
              {facets.totalAds ?? 0} 条原始广告 / {facets.totalCards ?? 0} 张合并卡片
            </span>
          )}
          <Label>列数</Label>
          <Select size="small" aria-label="列数" value={props.columns} onChange={props.onColumns} options={COLUMN_OPTIONS} style={{ width: 76 }} />
        </span>
      </div>

      {/* One line at any window width: the fields give up width instead of wrapping. */}
      <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'nowrap', gap: 6 }}>
        <Input.Search
          size="small"
          allowClear
          placeholder="搜索全部关联文案、域名、频道、AR / CR"
          value={box}
          onChange={(e) => setBox(e.target.value)}
          onSearch={(v) => setFilter('q', v)}
          style={{ flex: '0 1 340px', minWidth: 330 }}
        />
        <Select
          size="small"
          aria-label="标题语言"
          value={f.language}
          onChange={(v: string) => setFilter('language', v ?? '')}
          options={[{ value: '', label: '全部标题语言' }, ...(facets?.languages ?? []).map((l) => ({ value: l.v, label: `${l.v} · ${l.c} 条广告` }))]}
          style={{ flex: '0 1 170px', minWidth: 130 }}
        />
        <Select
          size="small"
          aria-label="频道"
          showSearch
          optionFilterProp="label"
          value={f.channel}
          onChange={(v: string) => setFilter('channel', v ?? '')}
          options={[{ value: '', label: '全部频道' }, ...(facets?.channels ?? []).map((c) => ({ value: c.v, label: `${c.v}（${c.c}）` }))]}
          style={{ flex: '0 1 180px', minWidth: 130 }}
        />
        <Select
          size="small"
          aria-label="投放域名"
          showSearch
          allowClear
          optionFilterProp="label"
          placeholder="按投放域名筛选（可只输一部分）"
          value={f.domain === '' ? undefined : f.domain}
          onChange={(v: string | undefined) => setFilter('domain', v ?? '')}
          options={(facets?.domains ?? []).map((d) => ({ value: d.v, label: `${d.v} · ${d.ads} 广告 / ${d.cards} 卡` }))}
          style={{ flex: '0 1 280px', minWidth: 240 }}
        />
        <Select size="small" aria-label="状态" value={f.status} onChange={(v: string) => setFilter('status', v ?? '')} options={STATUS_OPTIONS} style={{ flex: '0 1 160px', minWidth: 120 }} />
      </div>

      <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 6 }}>
        {NUMERIC_FIELDS.map((n) => (
          <Input
            key={n.key}
            size="small"
            aria-label={n.label}
            placeholder={n.label}
            value={f[n.key]}
            onChange={(e) => setFilter(n.key, n.clean(e.target.value))}
            style={{ width: n.width }}
          />
        ))}
        {props.favourites}
        <Select size="small" aria-label="排序" value={f.sort} onChange={(v: string) => setFilter('sort', v)} options={SORT_OPTIONS} style={{ width: 170 }} />
      </div>

      <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 6 }}>
        <Space size={4}>
          <Label color="#389e0d">采集日期</Label>
          <Tooltip title="只看这一天采到的广告（同一广告被多天采到会在那些天都出现）">
            <span>
              <DateField label="采集日期" value={f.collectDate} onChange={(v) => setFilter('collectDate', v)} />
            </span>
          </Tooltip>
          {f.collectDate && (
            <Button size="small" onClick={() => setFilter('collectDate', '')}>
              清除日期
            </Button>
          )}
        </Space>
        <Space size={4}>
          <Label>谷歌最后展示起于</Label>
          <DateField label="谷歌最后展示起于" value={f.date} onChange={(v) => setFilter('date', v)} />
        </Space>
        <Space size={4}>
          <Label>视频上传日期起</Label>
          <DateField label="视频上传日期起" value={f.uploadStart} onChange={(v) => setFilter('uploadStart', v)} />
          <Label>至</Label>
          <DateField label="视频上传日期至" value={f.uploadEnd} onChange={(v) => setFilter('uploadEnd', v)} />
        </Space>
        <Select size="small" aria-label="上传时间" value={f.uploadPreset} onChange={(v: string) => setFilter('uploadPreset', v)} options={UPLOAD_PRESETS} style={{ width: 140 }} />
        <Button size="small" onClick={props.onReset} autoInsertSpace={false}>
          重置
        </Button>
        <ApplyButton onApply={props.onApply} />
      </div>
    </div>
  );
}

export const FilterPanel = memo(FilterPanelView);
