// G Ads material search: filters, a grid of merged cards, paging and preview.
import { useCallback, useMemo, useState } from 'react';
import { Tag } from 'antd';
import { FavouritesBar } from '../common/favourites/FavouritesBar';
import { useFolders } from '../common/favourites/useFolders';
import { cardKey, videoIdOf } from './card';
import { FilterPanel, LoadingContext } from './FilterPanel';
import { GadsCard } from './GadsCard';
import { COMPACT_FROM } from '../common/grid';
import { PAGE_SIZES } from './options';
import { CardGrid } from '../common/CardGrid';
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

      <CardGrid
        name="gads"
        list={list}
        errorPrefix="G Ads 接口失败："
        count={{ unit: '张卡片', colour: '#1677ff', margin: '0 0 10px', extra: favOnly && <Tag color="gold">只看收藏</Tag> }}
        empty={{ text: '当前筛选条件下没有广告', at: 'under-grid' }}
        columns={columns}
        placeholderPicture={150}
        cards={grid}
        pager={{
          page,
          pageSize,
          pageSizes: PAGE_SIZES,
          totalText: (n) => `共 ${n} 张卡片`,
          onChange: (p, s) => {
            setPage(p);
            setPageSize(s);
          },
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
