// The one heartbeat of the client: every 60 s while a session exists;
// dropping the record stops it.
import { apiRequest } from '../api/client';
import { announceSessionLost, getSession, onSessionDropped } from '../lib/sessionStore';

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

/**
 * Starts the one heartbeat, replacing a running one. With `reportsLoss` a
 * refused or failing beat ends the session in the UI; without (the beat of a
 * new session before the root takes it over, and after an unlock) a
 * session-ending answer only drops the record.
 */
export function startHeartbeat(reportsLoss = false): void {
  stopHeartbeat();
  const beat = async () => {
    if (!getSession()) return;
    try {
      const a = await apiRequest('POST', '/api/heartbeat', {}, reportsLoss ? { lossFallback: 'E_HEARTBEAT' } : {});
      if (a.ok !== true && reportsLoss) announceSessionLost(a.code || 'E_HEARTBEAT');
    } catch {
      // announced by the request itself where it ends the session
    }
  };
  timer = setInterval(beat, HEARTBEAT_MS);
  unhear = onSessionDropped(stopHeartbeat);
}
