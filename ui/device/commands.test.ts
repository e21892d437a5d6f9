import { describe, expect, test } from 'vitest';
import type { invokeCommand } from './bridgeClient';
import { COMMAND_NAMES } from './commands';

describe('command names', () => {
  test('the twelve commands and the two of the updater, each once', () => {
    expect(COMMAND_NAMES).toEqual([
      'identity_info',
      'identity_ensure',
      'sign_message',
      'hello_verify',
      'hello_available',
      'guard_report',
      'assert_no_bypass',
      'sidecar_start',
      'sidecar_list',
      'sidecar_cancel',
      'open_external',
      'set_capture_protection',
      'update_check',
      'update_install',
    ]);
  });

  // The native command table is the other end of each name.
  test('every name is one the native command table knows', () => {
    const sources = import.meta.glob('../../src/commands/*.{h,cpp}', { query: '?raw', import: 'default', eager: true });
    const native = Object.values(sources).join('\n');
    expect(native).toContain('sign_message');
    expect(COMMAND_NAMES.filter((n) => !native.includes(`"${n}"`))).toEqual([]);
  });
});

// Argument shapes are checked by the compiler: these lines must stay errors.
export function shapesStayTyped(call: typeof invokeCommand) {
  // @ts-expect-error unknown command
  void call('sign_messages', { message: 'x' });
  // @ts-expect-error sign_message needs its message
  void call('sign_message');
  // @ts-expect-error enabled is a boolean
  void call('set_capture_protection', { enabled: 'yes' });
  // commands without arguments take none
  void call('identity_ensure');
  void call('sidecar_start', { name: 'runner', apiBase: null });
}
