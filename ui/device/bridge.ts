// Presence of the desktop shell's command bridge: the one global the shell
// injects at document start (before our script runs, or never).

export const BRIDGE_GLOBAL = '__VANTOR__';

export type Bridge = {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen?(event: string, handler: (payload: unknown) => void): () => void;
  /** The API address the program was started with, if any. */
  defaultApiBase?: unknown;
  /** What verifies the user on this system ("windows-hello", "polkit"). */
  verifier?: unknown;
  /** Whether the end of each download comes as the event "vantor://download". */
  reportsDownloads?: unknown;
};

export function findBridge(): Bridge | null {
  const g = (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL] as Bridge | undefined;
  return g && typeof g.invoke === 'function' ? g : null;
}
