// The one heartbeat of the client: every 60 s while a session exists. A
// refused or failing beat ends the session; dropping the record stops it.
import { apiRequest } from '../api/client';
import { announceSessionLost, getSession, onSessionDropped } from './store';

export const HEARTBEAT_MS = 60_000;

let timer: ReturnType<typeof setInterval> | null = null;
let unhear: (() => void) | null = null;

export function stopHeartbeat(): void {
  if (timer !== null) clearInterval(timer);
  timer = null;
  unhear?.();
  unhear = null;
}

export function heartbeatRunning(): boolean {
  return timer !== null;
}

export function startHeartbeat(): void {
  stopHeartbeat();
  const beat = async () => {
    if (!getSession()) return;
    try {
      const a = await apiRequest('POST', '/api/heartbeat', {}, { lossFallback: 'E_HEARTBEAT' });
      if (a.ok !== true) announceSessionLost(a.code || 'E_HEARTBEAT');
    } catch {
      // announced by the request itself
    }
  };
  timer = setInterval(beat, HEARTBEAT_MS);
  unhear = onSessionDropped(stopHeartbeat);
}
