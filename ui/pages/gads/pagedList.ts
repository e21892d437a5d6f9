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
  /** Bumped to load again with the same query. */
  reload: number;
  fallback: string;
  onSessionLost?: (reason: string) => void;
}): PagedList<T> {
  const [state, setState] = useState<PagedList<T>>({ items: [], total: 0, loading: true, error: '' });
  const lost = useLatest(opts.onSessionLost);
  const { path, query, page, reload, fallback } = opts;

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    setState((s) => ({ ...s, loading: true, error: '' }));
    apiRequest('GET', path + query(page))
      .then((ans) => {
        if (!live) return;
        if (ans.ok) {
          const items = Array.isArray(ans.data) ? (ans.data as T[]) : [];
          setState({ items, total: Number(ans.total ?? 0) || 0, loading: false, error: '' });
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
  }, [path, query, page, reload, fallback]);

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
