// The shell's twelve commands and the updater's two as the page calls them: each name with its
// arguments and its result. Only these names reach the bridge.

/** The public device identity (members in the shell's order). */
export type IdentityInfo = { pubkey_pem: string; fp: string; backend: string; key_name: string };

export type HelloResult = 'verified' | 'no_device' | 'not_configured' | 'policy_disabled' | 'busy' | 'retries_exhausted' | 'canceled' | 'unknown';

export type CaptureLevel = 'excluded' | 'monitor' | 'none';

type NoArgs = Record<string, never>;

// A command's arguments and result, as types only.
const command = <Args, Result>() => ({}) as { args: Args; result: Result };

/** Every command the page may call: the names, their list and their types all come from here. */
const COMMANDS = {
  identity_info: command<NoArgs, IdentityInfo | null>(),
  identity_ensure: command<NoArgs, IdentityInfo>(),
  sign_message: command<{ message: string }, string>(),
  hello_verify: command<{ message: string }, HelloResult>(),
  hello_available: command<NoArgs, boolean>(),
  guard_report: command<NoArgs, Record<string, unknown>>(),
  assert_no_bypass: command<NoArgs, unknown>(),
  sidecar_start: command<{ name: string; apiBase?: string | null }, number>(),
  sidecar_list: command<NoArgs, [string, number][]>(),
  sidecar_cancel: command<{ name: string }, boolean>(),
  open_external: command<{ url: string }, null>(),
  set_capture_protection: command<{ enabled: boolean }, CaptureLevel>(),
  update_check: command<NoArgs, UpdateOffer | null>(),
  update_install: command<NoArgs, UpdateOutcome>(),
} as const;

export type CommandTable = typeof COMMANDS;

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

export const COMMAND_NAMES = Object.keys(COMMANDS) as CommandName[];

/** The event the shell sends worker output lines under. */
export const RUNNER_EVENT = 'vantor://runner';
/** Download progress of update_install. */
export const UPDATE_PROGRESS_EVENT = 'vantor://update-progress';
