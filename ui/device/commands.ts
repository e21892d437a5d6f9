// The shell's twelve commands and the updater's two as the page calls them: each name with its
// arguments and its result. Only these names reach the bridge.

/** The public device identity (members in the shell's order). */
export type IdentityInfo = { pubkey_pem: string; fp: string; backend: string; key_name: string };

export type HelloResult = 'verified' | 'no_device' | 'not_configured' | 'policy_disabled' | 'busy' | 'retries_exhausted' | 'canceled' | 'unknown';

export type CaptureLevel = 'excluded' | 'monitor' | 'none';

type NoArgs = Record<string, never>;

export type CommandTable = {
  identity_info: { args: NoArgs; result: IdentityInfo | null };
  identity_ensure: { args: NoArgs; result: IdentityInfo };
  sign_message: { args: { message: string }; result: string };
  hello_verify: { args: { message: string }; result: HelloResult };
  hello_available: { args: NoArgs; result: boolean };
  guard_report: { args: NoArgs; result: Record<string, unknown> };
  assert_no_bypass: { args: NoArgs; result: unknown };
  sidecar_start: { args: { name: string; apiBase?: string | null }; result: number };
  sidecar_list: { args: NoArgs; result: [string, number][] };
  sidecar_cancel: { args: { name: string }; result: boolean };
  open_external: { args: { url: string }; result: null };
  set_capture_protection: { args: { enabled: boolean }; result: CaptureLevel };
  update_check: { args: NoArgs; result: UpdateOffer | null };
  update_install: { args: NoArgs; result: UpdateOutcome };
};

/** A newer release the shell has checked (signature, platform, version). */
export type UpdateOffer = { version: string; notes: string; size: number };
/** installed: takes effect on the next start; restarting: the program ends now; manual: run the command. */
export type UpdateOutcome = { state: 'installed' } | { state: 'restarting' } | { state: 'manual'; command: string };
export type UpdateProgress = { received: number; total: number };

export type CommandName = keyof CommandTable;
export type CommandArgs<N extends CommandName> = CommandTable[N]['args'];
export type CommandResult<N extends CommandName> = CommandTable[N]['result'];

/** Calls without arguments may leave them out. */
export type ArgsParam<N extends CommandName> = CommandArgs<N> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<N>];

const NAMES: { [N in CommandName]: true } = {
  identity_info: true,
  identity_ensure: true,
  sign_message: true,
  hello_verify: true,
  hello_available: true,
  guard_report: true,
  assert_no_bypass: true,
  sidecar_start: true,
  sidecar_list: true,
  sidecar_cancel: true,
  open_external: true,
  set_capture_protection: true,
  update_check: true,
  update_install: true,
};

export const COMMAND_NAMES = Object.keys(NAMES) as CommandName[];

/** The event the shell sends worker output lines under. */
export const RUNNER_EVENT = 'vantor://runner';
/** Download progress of update_install. */
export const UPDATE_PROGRESS_EVENT = 'vantor://update-progress';
