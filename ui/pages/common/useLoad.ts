// The one way pages load their data: a load runs at once, again whenever its
// inputs change, and on reload(); only the newest load's answers land, and
// none after the page is gone. A load marked with a loss code ends the
// session when its request fails (the API client announces it); other
// failures leave the page as it was.
import { useCallback, useEffect, useState } from 'react';
import { apiRequest, type ApiAnswer } from '../../api';
import { useLatest, useNewest } from './hooks';

/** The signed GET of one load; `lossFallback` makes its failure end the session. */
export type Get = (path: string, lossFallback?: string) => Promise<ApiAnswer>;

class Superseded extends Error {}

export function useLoad(load: (get: Get) => Promise<void> | void, inputs: readonly unknown[]): { loading: boolean; reload: () => void } {
  const [loading, setLoading] = useState(true);
  const [tick, setTick] = useState(0);
  const newest = useNewest();
  const run = useLatest(load);

  useEffect(() => {
    const current = newest();
    const get: Get = async (path, lossFallback) => {
      const ans = await apiRequest('GET', path, undefined, { lossFallback, wanted: current });
      if (!current()) throw new Superseded();
      return ans;
    };
    setLoading(true);
    Promise.resolve()
      .then(() => run.current(get))
      .catch(() => {
        // announced by the request when it ends the session; else nothing changes
      })
      .finally(() => {
        if (current()) setLoading(false);
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...inputs, tick]);

  const reload = useCallback(() => setTick((n) => n + 1), []);
  return { loading, reload };
}
