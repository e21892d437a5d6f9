// Small hooks the pages share for answers that arrive after a render.
import { useCallback, useEffect, useRef } from 'react';

/** True while the component is mounted; answers that land after it is gone are dropped. */
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

/** The value of the latest render, for callbacks made in an earlier one. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/**
 * Stamps a request as the newest; the stamp's check is true only while no
 * later request has begun and the component is mounted, so a slow older
 * answer never overwrites a newer one.
 */
export function useNewest(): () => () => boolean {
  const seq = useRef(0);
  const mounted = useMounted();
  return useCallback(() => {
    const mine = ++seq.current;
    return () => mounted.current && seq.current === mine;
  }, [mounted]);
}
