// Every state the sign-in screen can be in, as far as its look goes: what the
// build renders for the page's styles and what the tests compare.
import type { Status } from './signInView';

export type SignInState = { name: string; reason: string; busy: boolean; status: Status; deviceId: string };

const kinds = ['error', 'success', 'info'] as const;

export const SIGN_IN_STATES: SignInState[] = [
  { name: 'idle', reason: '', busy: false, status: null, deviceId: '' },
  { name: 'busy', reason: '', busy: true, status: { kind: 'info', text: '正在注册…' }, deviceId: '' },
  { name: 'busy with a device id', reason: '', busy: true, status: null, deviceId: 'dev-42' },
  ...kinds.map((kind) => ({ name: `${kind} status with a device id`, reason: '', busy: false, status: { kind, text: `${kind}\n第二行` }, deviceId: 'dev-42' })),
  ...kinds.map((kind) => ({ name: `${kind} status`, reason: '', busy: false, status: { kind, text: kind }, deviceId: '' })),
  { name: 'after a lost session', reason: 'E_HEARTBEAT', busy: false, status: null, deviceId: '' },
];

/** The classes the click wave adds to a button for its ring, beside those of any state. */
export const WAVE_CLASSES = ['ant-wave', 'wave-motion', 'wave-motion-appear', 'wave-motion-appear-start', 'wave-motion-appear-active'];
