import { apiRequest } from '../api/client';
import { toError } from '../api/errors';
import { getSession } from './store';
import { replaceHeartbeatTimer, stopHeartbeat } from './beat';

export { stopHeartbeat };
export const HEARTBEAT_MS = 60_000;

export function startHeartbeat(onLost?: (reason: string) => void): void {
  stopHeartbeat();
  const beat = async () => {
    if (!getSession()) return;
    try {
      const a = await apiRequest('POST', '/api/heartbeat', {});
      if (a.ok !== true) onLost?.(a.code || 'E_HEARTBEAT');
    } catch (e) {
      onLost?.(toError(e).message || 'E_HEARTBEAT');
    }
  };
  replaceHeartbeatTimer(setInterval(beat, HEARTBEAT_MS));
}
