// AdHeart product selection: preset tabs, sorts, filters and product cards.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Button, Input, Select, Tag } from 'antd';
import { CardGrid } from '../common/CardGrid';
import { COLUMN_OPTIONS, COMPACT_FROM } from '../common/grid';
import { useFacets, usePagedList } from '../common/pagedList';
import { AdheartCard } from './AdheartCard';
import { ADHEART_DEFAULTS, ADHEART_LIST_PATH, adheartQuery, decimalOnly, MEDIA_OPTIONS, readTitleMode, SEARCH_DOMAIN_EVENT, SORT_OPTIONS, sortForTab, TABS, TITLE_MODES, writeTitleMode, type TitleMode } from './query';
import type { AdheartFacets, Product } from './types';

export { AdheartCard } from './AdheartCard';

const PAGE_SIZES = [12, 24, 48, 96];

export default function AdheartPage() {
  const [tab, setTab] = useState(ADHEART_DEFAULTS.tab);
  const [q, setQ] = useState(ADHEART_DEFAULTS.q);
  const [box, setBox] = useState('');
  const [sort, setSort] = useState(ADHEART_DEFAULTS.sort);
  const [media, setMedia] = useState(ADHEART_DEFAULTS.media);
  const [minPrimary, setMinPrimary] = useState('');
  const [minSecondary, setMinSecondary] = useState('');
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(12);
  const [columns, setColumns] = useState(5);
  const [titleMode, setTitleModeState] = useState<TitleMode>(readTitleMode);
  const [reload, setReload] = useState(0);

  const facets = useFacets<AdheartFacets>('/api/adheart/facets');

  useEffect(() => {
    const onSearch = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      setQ(typeof detail === 'string' ? detail : detail == null ? '' : String(detail));
      setPage(1);
    };
    window.addEventListener(SEARCH_DOMAIN_EVENT, onSearch);
    return () => window.removeEventListener(SEARCH_DOMAIN_EVENT, onSearch);
  }, []);

  const query = useCallback(
    (p: number) => adheartQuery({ page: p, pageSize, sort, tab, q, media, minPrimary, minSecondary }),
    [pageSize, sort, tab, q, media, minPrimary, minSecondary],
  );
  const list = usePagedList<Product>({ path: ADHEART_LIST_PATH, query, page, pageSize, onPastEnd: setPage, reload, fallback: 'E_ADHEART' });

  const setTitleMode = (m: TitleMode) => {
    setTitleModeState(m);
    writeTitleMode(m);
  };
  const chooseTab = (key: string) => {
    setTab(key);
    setSort(sortForTab(key));
    setPage(1);
  };
  const reset = () => {
    setTab(ADHEART_DEFAULTS.tab);
    setQ('');
    setSort(ADHEART_DEFAULTS.sort);
    setMedia(ADHEART_DEFAULTS.media);
    setMinPrimary('');
    setMinSecondary('');
    setPage(1);
  };

  const compact = columns >= COMPACT_FROM;
  const grid = useMemo(
    () => list.items.map((p, i) => <AdheartCard key={p.product_key ?? i} product={p} titleMode={titleMode} compact={compact} />),
    [list.items, titleMode, compact],
  );

  return (
    <div>
      <div style={{ position: 'sticky', top: 64, zIndex: 20, background: '#f5f5f5', paddingBottom: 8, marginBottom: 4, display: 'flex', flexDirection: 'column', gap: 8 }}>
        <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 6 }}>
          {TABS.map((t) => (
            <Button key={t.key} size="small" type={tab === t.key ? 'primary' : 'default'} onClick={() => chooseTab(t.key)}>
              <span>
                {t.label} <b>{facets?.tabs?.[t.key] ?? 0}</b>
              </span>
            </Button>
          ))}
          {/* The tag and both selects with their labels move to the next line together. */}
          <span data-role="view-options" style={{ display: 'inline-flex', alignItems: 'center', flexWrap: 'nowrap', gap: 6, whiteSpace: 'nowrap' }}>
            <Tag color="volcano" style={{ marginInlineEnd: 0 }}>
              AdHeart 模块 · 产品维度
            </Tag>
            <span style={{ fontSize: 12, color: '#595959' }}>标题</span>
            <Select size="small" aria-label="标题" value={titleMode} onChange={setTitleMode} options={TITLE_MODES} style={{ width: 100 }} />
            <span style={{ fontSize: 12, color: '#595959' }}>列数</span>
            <Select size="small" aria-label="列数" value={columns} onChange={setColumns} options={COLUMN_OPTIONS} style={{ width: 76 }} />
          </span>
          {facets && (
            <span style={{ marginLeft: 'auto', fontSize: 12, color: '#595959' }}>
              {facets.total ?? 0} 个合格产品 · {facets.domains ?? 0} 个域名 · 最高验证分 {facets.maxValidation ?? 0} · 最高机会分 {facets.maxOpportunity ?? 0}
            </span>
          )}
        </div>
        <div style={{ background: '#fff', borderRadius: 8, boxShadow: '0 1px 4px rgba(0,0,0,0.06)', padding: '8px 10px', display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 6 }}>
          <Input.Search
            size="small"
            allowClear
            placeholder="搜索域名、标题、文案、价格、广告ID"
            value={box}
            onChange={(e) => setBox(e.target.value)}
            onSearch={(v) => {
              setQ(v);
              setPage(1);
            }}
            style={{ width: 320 }}
          />
          <Select size="small" aria-label="排序" value={sort} onChange={(v: string) => setSort(v)} options={SORT_OPTIONS} style={{ width: 160 }} />
          <Select
            size="small"
            aria-label="素材"
            value={media}
            onChange={(v: string) => setMedia(v)}
            options={MEDIA_OPTIONS}
            style={{ width: 120 }}
          />
          <Input
            size="small"
            aria-label="最低验证分"
            placeholder="最低验证分"
            value={minPrimary}
            onChange={(e) => {
              setMinPrimary(decimalOnly(e.target.value));
              setPage(1);
            }}
            style={{ width: 110 }}
          />
          <Input
            size="small"
            aria-label="最低机会分"
            placeholder="最低机会分"
            value={minSecondary}
            onChange={(e) => {
              setMinSecondary(decimalOnly(e.target.value));
              setPage(1);
            }}
            style={{ width: 110 }}
          />
          <Button size="small" onClick={reset} autoInsertSpace={false}>
            重置
          </Button>
          <Button size="small" type="primary" loading={list.loading} onClick={() => setReload((n) => n + 1)} autoInsertSpace={false}>
            应用
          </Button>
        </div>
      </div>

      <CardGrid
        name="adheart"
        list={list}
        errorPrefix="AdHeart 接口失败："
        count={{ unit: '个产品', colour: '#fa541c', margin: '4px 0 10px' }}
        empty={{ text: '当前标签和筛选条件下没有产品', at: 'above-count' }}
        columns={columns}
        placeholderPicture={170}
        cards={grid}
        pager={{
          page,
          pageSize,
          pageSizes: PAGE_SIZES,
          totalText: (n) => `共 ${n} 个产品`,
          onChange: (p, s) => {
            setPage(p);
            setPageSize(s);
          },
        }}
      />
    </div>
  );
}
