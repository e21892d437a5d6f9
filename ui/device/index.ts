// The device this page runs on, and the abilities pages use.
import { findBridge } from './bridge';
import { browserDevice } from './browserDevice';
import type { Device } from './device';
import { shellDevice } from './shellDevice';

export type { Device } from './device';
export { COMMAND_NAMES, RUNNER_EVENT, type CommandName, type CommandTable, type IdentityInfo } from './commands';
export { LINK_COPIED_NOTICE, NO_PUBKEY_ERROR } from './shellDevice';
/** The sign-in screen's starting device name inside the shell. */
export const SHELL_DEVICE_NAME = shellDevice.defaultDeviceName;

let chosen: Device | null = null;

/** Fixed on first use: the bridge exists before our script runs, or never. */
export function device(): Device {
  if (!chosen) chosen = findBridge() ? shellDevice : browserDevice;
  return chosen;
}

export const signText = (text: string): Promise<string> => device().signText(text);
export const ensureIdentity = () => device().ensureIdentity();
export const verifyUser = (prompt: string): Promise<string> => device().verifyUser(prompt);
export const protectCapture = (enabled: boolean): Promise<string> => device().protectCapture(enabled);

export async function openLink(address: string): Promise<void> {
  const url = String(address ?? '').trim();
  if (url) await device().openLink(url);
}
