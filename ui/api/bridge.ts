// Presence of the desktop shell's command bridge. The wrapper that talks to it
// is loaded on first use so the sign-in screen does not carry it.

// The one global the shell injects at document start.
export const BRIDGE_GLOBAL = '__VANTOR__';

export type Bridge = {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen?(event: string, handler: (payload: unknown) => void): () => void;
};

export function findBridge(): Bridge | null {
  const g = (globalThis as Record<string, unknown>)[BRIDGE_GLOBAL] as Bridge | undefined;
  return g && typeof g.invoke === 'function' ? g : null;
}

let shellFlag: boolean | null = null;

// Fixed on first look (the bridge exists before our script runs, or never).
export function inShell(): boolean {
  if (shellFlag === null) shellFlag = findBridge() !== null;
  return shellFlag;
}

export async function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const { callCommand } = await import('./bridgeClient');
  return (await callCommand(name, args)) as T;
}

export async function listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const { listenShell } = await import('./bridgeClient');
  return listenShell(event, handler);
}
