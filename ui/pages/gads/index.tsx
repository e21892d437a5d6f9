// G Ads material search: filters, a grid of merged cards, paging and preview.
import { useCallback, useMemo, useState } from 'react';
import { Badge, Tag } from 'antd';
import { FavouritesBar } from '../common/favourites/FavouritesBar';
import { useFolders } from '../common/favourites/useFolders';
import { cardKey, videoIdOf } from './card';
import { FilterPanel, LoadingContext } from './FilterPanel';
import { GadsCard } from './GadsCard';
import { COMPACT_FROM } from '../common/grid';
import { PAGE_SIZES } from './options';
import { ErrorCard, GridPager, Placeholders } from '../common/parts';
import { useFacets, usePagedList } from '../common/pagedList';
import { DEFAULT_FILTERS, GADS_LIST_PATH, gadsQuery, keepsPage, type FilterKey, type FilterSet } from './query';
import type { GadsCardData, GadsFacets } from './types';
import { VideoPreviewModal } from './VideoPreviewModal';

export { GadsCard } from './GadsCard';
export { InfoRow } from './InfoRow';
export { VideoPreviewModal } from './VideoPreviewModal';

export default function GadsPage() {
  const [filters, setFilters] = useState<FilterSet>(DEFAULT_FILTERS);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(24);
  const [columns, setColumns] = useState(5);
  const [recent, setRecent] = useState(false);
  const [favOnly, setFavOnly] = useState(false);
  const [reload, setReload] = useState(0);
  const [preview, setPreview] = useState<GadsCardData | null>(null);
  const folders = useFolders();
  const facets = useFacets<GadsFacets>('/api/gads/facets');

  const folder = folders.current;
  const query = useCallback((p: number) => gadsQuery({ filters, page: p, pageSize, recent, favOnly, folder }), [filters, pageSize, recent, favOnly, folder]);
  const list = usePagedList<GadsCardData>({ path: GADS_LIST_PATH, query, page, pageSize, onPastEnd: setPage, reload, fallback: 'E_GADS' });

  const setFilter = useCallback((key: FilterKey, value: string) => {
    setFilters((f) => (f[key] === value ? f : { ...f, [key]: value }));
    if (!keepsPage(key)) setPage(1);
  }, []);

  const reset = useCallback(() => {
    setFilters(DEFAULT_FILTERS);
    setPage(1);
    setRecent(false);
    setFavOnly(false);
  }, []);
  const apply = useCallback(() => setReload((n) => n + 1), []);
  const onRecent = useCallback((on: boolean) => {
    setRecent(on);
    setPage(1);
  }, []);
  const onFavOnly = useCallback((on: boolean) => {
    setFavOnly(on);
    setPage(1);
  }, []);
  const favourites = useMemo(
    () => <FavouritesBar state={folders} favOnly={favOnly} onFavOnly={onFavOnly} onCardsStale={apply} />,
    [folders, favOnly, onFavOnly, apply],
  );

  const compact = columns >= COMPACT_FROM;
  const onPreview = useCallback((card: GadsCardData) => setPreview(card), []);
  const grid = useMemo(
    () => list.items.map((card, i) => <GadsCard key={cardKey(card) || i} card={card} compact={compact} onPreview={onPreview} />),
    [list.items, compact, onPreview],
  );

  return (
    <div>
      <LoadingContext.Provider value={list.loading}>
        <FilterPanel
          filters={filters}
          setFilter={setFilter}
          facets={facets}
          recent={recent}
          onRecent={onRecent}
          columns={columns}
          onColumns={setColumns}
          onReset={reset}
          onApply={apply}
          favourites={favourites}
        />
      </LoadingContext.Provider>

      {list.error && <ErrorCard text={`G Ads 接口失败：${list.error}`} />}

      <div style={{ display: 'flex', alignItems: 'center', gap: 6, marginBottom: 10, fontSize: 13 }}>
        <span>筛选后 </span>
        <Badge count={list.total} showZero overflowCount={9999999} color="#1677ff" />
        <span> 张卡片</span>
        {favOnly && <Tag color="gold">只看收藏</Tag>}
      </div>

      <div data-grid="gads" style={{ display: 'grid', gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap: 12 }}>
        {list.loading && list.items.length === 0 ? <Placeholders count={columns * 2} picture={150} /> : grid}
      </div>
      {!list.loading && list.items.length === 0 && !list.error && <div style={{ textAlign: 'center', color: '#8c8c8c', padding: '48px 0' }}>当前筛选条件下没有广告</div>}

      <GridPager
        page={page}
        pageSize={pageSize}
        total={list.total}
        pageSizes={PAGE_SIZES}
        totalText={(n) => `共 ${n} 张卡片`}
        onChange={(p, s) => {
          setPage(p);
          setPageSize(s);
        }}
      />

      <VideoPreviewModal
        open={preview !== null}
        onClose={() => setPreview(null)}
        videoId={preview ? videoIdOf(preview) : ''}
        title={preview?.headline}
        youtube={preview?.youtube}
        adDetail={preview?.ad_detail}
        poster={preview?.thumb}
      />
    </div>
  );
}
