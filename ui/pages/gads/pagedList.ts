// Loads one page of a list, and 800 ms after a finished non-empty load asks
// for the next page so the server has it ready; any change cancels both.
import { useEffect, useState } from 'react';
import { apiRequest, toError } from '../../api';
import { useLatest } from '../hooks';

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
  fallback: string;
  onSessionLost?: (reason: string) => void;
}): PagedList<T> {
  const [state, setState] = useState<PagedList<T>>({ items: [], total: 0, loading: true, error: '' });
  const lost = useLatest(opts.onSessionLost);
  const pastEnd = useLatest(opts.onPastEnd);
  const { path, query, page, pageSize, reload, fallback } = opts;

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setState((s) => ({ ...s, loading: true, error: '' }));
    apiRequest('GET', path + query(page))
      .then((ans) => {
        if (!live) return;
        if (ans.ok) {
          const items = Array.isArray(ans.data) ? (ans.data as T[]) : [];
          const total = Number(ans.total ?? 0) || 0;
          // A filter that keeps the page can leave it past the new end: show
          // the last page that exists instead of "no results".
          const last = Math.max(1, Math.ceil(total / pageSize));
          if (items.length === 0 && total > 0 && page > last && pastEnd.current) {
            pastEnd.current(last);
            return;
          }
          setState({ items, total, loading: false, error: '' });
          if (items.length > 0) {
            timer = setTimeout(() => {
              apiRequest('GET', path + query(page + 1)).catch(() => {});
            }, PREFETCH_DELAY_MS);
          }
        } else {
          setState((s) => ({ ...s, loading: false, error: ans.code || fallback }));
        }
      })
      .catch((e) => {
        if (!live) return;
        setState((s) => ({ ...s, loading: false }));
        lost.current?.(toError(e).message || fallback);
      });
    return () => {
      live = false;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [path, query, page, pageSize, reload, fallback]);

  return state;
}

export function scrollTopNextFrame(): void {
  requestAnimationFrame(() => window.scrollTo({ top: 0 }));
}

/** The page's facets, asked once; a refusal leaves none, a failure goes to the session-lost handler. */
export function useFacets<T>(path: string, onSessionLost?: (reason: string) => void): T | null {
  const [facets, setFacets] = useState<T | null>(null);
  const lost = useLatest(onSessionLost);
  useEffect(() => {
    let live = true;
    apiRequest('GET', path)
      .then((ans) => {
        if (live && ans.ok) setFacets(ans as T);
      })
      .catch((e) => {
        if (live) lost.current?.(toError(e).message || 'E_FACETS');
      });
    return () => {
      live = false;
    };
  }, [path]);
  return facets;
}
