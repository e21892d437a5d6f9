// The shell's updater as the page uses it. In browser mode there is none.
import { findBridge } from './bridge';
import { UPDATE_PROGRESS_EVENT, type UpdateOffer, type UpdateOutcome, type UpdateProgress } from './commands';

export type { UpdateOffer, UpdateOutcome, UpdateProgress } from './commands';

const bridge = () => import('./bridgeClient');

/** null when there is nothing to offer (or no shell); a failed check is the shell's log's business. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  if (!findBridge()) return null;
  try {
    const { invokeCommand } = await bridge();
    return (await invokeCommand('update_check')) ?? null;
  } catch {
    return null;
  }
}

/** Downloads, checks and installs; fails with the shell's text. */
export async function installUpdate(onProgress: (p: UpdateProgress) => void): Promise<UpdateOutcome> {
  const { invokeCommand, listenShell } = await bridge();
  const stop = listenShell(UPDATE_PROGRESS_EVENT, (p) => {
    const o = p as Partial<UpdateProgress>;
    if (typeof o?.received === 'number' && typeof o?.total === 'number') onProgress({ received: o.received, total: o.total });
  });
  try {
    return await invokeCommand('update_install');
  } finally {
    stop();
  }
}
