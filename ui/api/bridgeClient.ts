// Thin wrapper over the shell's command bridge (loaded on first use).
import { findBridge } from './bridge';
import { toError } from './errors';

export async function callCommand(name: string, args?: Record<string, unknown>): Promise<unknown> {
  const bridge = findBridge();
  if (!bridge) throw new Error(`E_NO_SHELL: ${name}`);
  try {
    return await bridge.invoke(name, args ?? {});
  } catch (e) {
    // The shell rejects with the command's own error text.
    throw toError(e);
  }
}

export function listenShell(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = findBridge();
  if (!bridge || typeof bridge.listen !== 'function') return () => {};
  return bridge.listen(event, handler);
}
