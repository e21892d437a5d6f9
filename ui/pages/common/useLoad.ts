// The one way pages load their data: a load runs at once, again whenever its
// inputs change, and on reload(); only the newest load's answers land, and
// none after the page is gone. A load marked with a loss code ends the
// session when its request fails (the API client announces it); other
// failures leave the page as it was.
import { useCallback, useEffect, useRef, useState } from 'react';
import { apiRequest, type ApiAnswer } from '../../api';
import { useLatest, useNewest } from './hooks';

/** The signed GET of one load; `lossFallback` makes its failure end the session. */
export type Get = (path: string, lossFallback?: string) => Promise<ApiAnswer>;

class Superseded extends Error {}

/** `reload()` settles once a load begun at or after the call has finished (or the page is gone). */
export function useLoad(load: (get: Get) => Promise<void> | void, inputs: readonly unknown[]): { loading: boolean; reload: () => Promise<void> } {
  const [loading, setLoading] = useState(true);
  const [tick, setTick] = useState(0);
  const newest = useNewest();
  const run = useLatest(load);
  const waiting = useRef<(() => void)[]>([]);
  const settle = () => waiting.current.splice(0).forEach((done) => done());
  useEffect(() => settle, []);

  useEffect(() => {
    const current = newest();
    const get: Get = async (path, lossFallback) => {
      const ans = await apiRequest('GET', path, undefined, { lossFallback, wanted: current });
      if (!current()) throw new Superseded();
      return ans;
    };
    setLoading(true);
    // This render's load, with the inputs it was made for.
    const thisLoad = run.current;
    Promise.resolve()
      .then(() => thisLoad(get))
      .catch(() => {
        // announced by the request when it ends the session; else nothing changes
      })
      .finally(() => {
        if (!current()) return;
        setLoading(false);
        settle();
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...inputs, tick]);

  const reload = useCallback(
    () =>
      new Promise<void>((done) => {
        waiting.current.push(done);
        setTick((n) => n + 1);
      }),
    [],
  );
  return { loading, reload };
}
