// Typed calls over the shell's command bridge (loaded on first use, so the
// sign-in screen does not carry it).
import { toError } from '../lib/errors';
import { findBridge } from './bridge';
import type { ArgsParam, CommandName, CommandResult } from './commands';

export async function invokeCommand<N extends CommandName>(name: N, ...[args]: ArgsParam<N>): Promise<CommandResult<N>> {
  const bridge = findBridge();
  if (!bridge) throw new Error(`E_NO_SHELL: ${name}`);
  try {
    return (await bridge.invoke(name, (args ?? {}) as Record<string, unknown>)) as CommandResult<N>;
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
