import { useEffect, useRef } from 'react';
import { idleTimeoutMs } from './texts';

export const IDLE_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'click', 'scroll'] as const;

// Arms one idle timer while `active`; any input restarts it.
export function useIdleLock(active: boolean, periodSec: number, onIdle: () => void): void {
  const fire = useRef(onIdle);
  fire.current = onIdle;
  useEffect(() => {
    if (!active) return;
    const ms = idleTimeoutMs(periodSec);
    let timer = setTimeout(() => fire.current(), ms);
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(() => fire.current(), ms);
    };
    for (const ev of IDLE_EVENTS) window.addEventListener(ev, restart, { passive: true });
    return () => {
      clearTimeout(timer);
      for (const ev of IDLE_EVENTS) window.removeEventListener(ev, restart);
    };
  }, [active, periodSec]);
}
