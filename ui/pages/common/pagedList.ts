// Loads one page of a list, and 800 ms after a finished non-empty load asks
// for the next page so the server has it ready; any change cancels both.
import { useEffect, useState } from 'react';
import { apiRequest } from '../../api';
import { useLatest } from './hooks';
import { useLoad } from './useLoad';

export const PREFETCH_DELAY_MS = 800;

export type PagedList<T> = { items: T[]; total: number; loading: boolean; error: string };

export function usePagedList<T>(opts: {
  path: string;
  /** The query for a page; its identity changes whenever the query does. */
  query: (page: number) => string;
  page: number;
  pageSize: number;
  /** Called with the last page that exists when the page asked for lies past the end. */
  onPastEnd?: (lastPage: number) => void;
  /** Bumped to load again with the same query. */
  reload: number;
  /** The error text of a refusal without code, and the loss reason of a failure without message. */
  fallback: string;
}): PagedList<T> {
  const [state, setState] = useState<Omit<PagedList<T>, 'loading'> & { loaded: number }>({ items: [], total: 0, error: '', loaded: 0 });
  const pastEnd = useLatest(opts.onPastEnd);
  const { path, query, page, pageSize, reload, fallback } = opts;

  const { loading } = useLoad(
    async (get) => {
      setState((s) => ({ ...s, error: '' }));
      const ans = await get(path + query(page), fallback);
      if (!ans.ok) {
        setState((s) => ({ ...s, error: ans.code || fallback }));
        return;
      }
      const items = Array.isArray(ans.data) ? (ans.data as T[]) : [];
      const total = Number(ans.total ?? 0) || 0;
      // A filter that keeps the page can leave it past the new end: show
      // the last page that exists instead of "no results".
      const last = Math.max(1, Math.ceil(total / pageSize));
      if (items.length === 0 && total > 0 && page > last && pastEnd.current) {
        pastEnd.current(last);
        return;
      }
      setState((s) => ({ items, total, error: '', loaded: s.loaded + 1 }));
    },
    [path, query, page, pageSize, reload, fallback],
  );

  // The prefetch follows a finished load with cards; a new load cancels it.
  const { loaded, items } = state;
  useEffect(() => {
    if (loading || loaded === 0 || items.length === 0) return;
    const timer = setTimeout(() => {
      apiRequest('GET', path + query(page + 1)).catch(() => {});
    }, PREFETCH_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading, loaded]);

  return { items: state.items, total: state.total, error: state.error, loading };
}

export function scrollTopNextFrame(): void {
  requestAnimationFrame(() => window.scrollTo({ top: 0 }));
}

/** The page's facets, asked once; a refusal leaves none, a failure ends the session. */
export function useFacets<T>(path: string): T | null {
  const [facets, setFacets] = useState<T | null>(null);
  useLoad(
    async (get) => {
      const ans = await get(path, 'E_FACETS');
      if (ans.ok) setFacets(ans as T);
    },
    [path],
  );
  return facets;
}
