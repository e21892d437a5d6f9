import { useEffect, useRef } from 'react';
import { idleTimeoutMs } from './texts';

export const IDLE_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'click', 'scroll'] as const;

// Browsers run a timer of more than 2^31-1 ms at once; longer waits go in legs.
export const MAX_TIMER_MS = 2 ** 31 - 1;

/** setTimeout for any delay; returns the cancel. */
export function setLongTimeout(fire: () => void, ms: number): () => void {
  let left = Math.max(0, ms);
  let timer: ReturnType<typeof setTimeout>;
  const leg = () => {
    const step = Math.min(left, MAX_TIMER_MS);
    left -= step;
    timer = setTimeout(left > 0 ? leg : fire, step);
  };
  leg();
  return () => clearTimeout(timer);
}

// Arms one idle timer while `active`; any input restarts it.
export function useIdleLock(active: boolean, periodSec: number, onIdle: () => void): void {
  const fire = useRef(onIdle);
  fire.current = onIdle;
  useEffect(() => {
    if (!active) return;
    const ms = idleTimeoutMs(periodSec);
    let cancel = setLongTimeout(() => fire.current(), ms);
    const restart = () => {
      cancel();
      cancel = setLongTimeout(() => fire.current(), ms);
    };
    for (const ev of IDLE_EVENTS) window.addEventListener(ev, restart, { passive: true });
    return () => {
      cancel();
      for (const ev of IDLE_EVENTS) window.removeEventListener(ev, restart);
    };
  }, [active, periodSec]);
}
