import { afterEach, describe, expect, test, vi } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { PlainApp } from '../session/plainKit';
import { LossBanner, SignInView, type SignInViewProps } from '../session/signInView';
import { SIGN_IN_STATES, type SignInState } from '../session/signInStates';
import { KitSignedOutPage } from './SignInKitView';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const noop = () => {};
const props = (state: SignInState, over: Partial<SignInViewProps> = {}): SignInViewProps => ({
  base: 'http://127.0.0.1:8710',
  code: 'OP-001',
  deviceName: 'this-pc',
  busy: state.busy,
  status: state.status,
  deviceId: state.deviceId,
  setBase: noop,
  setCode: noop,
  setDeviceName: noop,
  testConnection: noop,
  register: noop,
  login: noop,
  ...over,
});

const plainPage = (reason: string, p: SignInViewProps) => (
  <PlainApp>
    <LossBanner reason={reason} />
    <SignInView {...p} />
  </PlainApp>
);

// The same page twice, side by side, each with its own state, as the program drives it.
function Driven(props: { kit: boolean; state: SignInState; onClick: (name: string) => void; busyOnClick?: boolean }) {
  const [base, setBase] = useState('http://127.0.0.1:8710');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(props.state.busy);
  const clicked = (name: string) => {
    props.onClick(name);
    if (props.busyOnClick) setBusy(true);
  };
  const p = {
    ...propsFor(props.state),
    busy,
    base,
    code,
    setBase,
    setCode,
    testConnection: () => clicked('test'),
    register: () => clicked('register'),
    login: () => clicked('login'),
  };
  return props.kit ? <KitSignedOutPage reason={props.state.reason} view={p} /> : plainPage(props.state.reason, p);
}
const propsFor = (s: SignInState) => props(s);

// The kit marks its hash class as such outside a production build, and each
// client render of its providers gets an id of its own.
const asBuilt = (markup: string) => markup.replaceAll('css-dev-only-do-not-override-', 'css-');
const shape = (root: Element) => asBuilt(root.innerHTML).replace(/css-var-_r_\w+_/g, 'css-var-_R_0_');

describe('the plain sign-in screen and the kit-drawn one', () => {
  test.each(SIGN_IN_STATES.map((s) => [s.name, s] as const))('render the same markup: %s', (_name, state) => {
    const kit = asBuilt(renderToStaticMarkup(<KitSignedOutPage reason={state.reason} view={props(state)} />));
    expect(renderToStaticMarkup(plainPage(state.reason, props(state)))).toBe(kit);
  });

  test.each(SIGN_IN_STATES.filter((s) => !s.reason).map((s) => [s.name, s] as const))(
    'answer focus, typing and clicks alike: %s',
    async (_name, state) => {
      const seen: Record<'kit' | 'plain', string[]> = { kit: [], plain: [] };
      const steps: Record<'kit' | 'plain', string[]> = { kit: [], plain: [] };
      for (const which of ['kit', 'plain'] as const) {
        const { container, unmount } = render(<Driven kit={which === 'kit'} state={state} onClick={(n) => seen[which].push(n)} />);
        const input = container.querySelector('input[aria-label="员工编号"]') as HTMLInputElement;
        act(() => input.focus());
        steps[which].push(shape(container));
        fireEvent.change(input, { target: { value: 'OP-9' } });
        steps[which].push(shape(container));
        for (const b of container.querySelectorAll('button')) {
          act(() => b.focus());
          fireEvent.click(b);
          fireEvent.keyDown(b, { key: 'Enter' });
        }
        steps[which].push(shape(container));
        unmount();
      }
      expect(steps.plain).toEqual(steps.kit);
      expect(seen.plain).toEqual(seen.kit);
      // Busy, every click is swallowed; idle, the register and test buttons answer, the login button once there is a device id.
      expect(seen.plain).toEqual(state.busy ? [] : ['test', 'register', ...(state.deviceId ? ['login'] : [])]);
    },
  );
});

describe('the click wave', () => {
  // The kit shows its wave only on a button that is laid out.
  const laidOut = () =>
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ x: 0, y: 0, top: 0, left: 0, right: 80, bottom: 32, width: 80, height: 32, toJSON: () => ({}) });

  test.each([
    ['an idle button', SIGN_IN_STATES[0], '1. 注册本机设备', true, false],
    ['a button its click makes busy', SIGN_IN_STATES[0], '1. 注册本机设备', true, true],
    ['a busy button', SIGN_IN_STATES[1], '1. 注册本机设备', false, false],
    ['a disabled button', SIGN_IN_STATES[0], '2. Hello 登录', false, false],
  ] as const)('on %s is the kit\'s', async (_name, state, label, shown, busyOnClick) => {
    laidOut();
    const waves: Record<string, string[]> = {};
    for (const which of ['kit', 'plain'] as const) {
      const { container, unmount } = render(<Driven kit={which === 'kit'} state={state} onClick={noop} busyOnClick={busyOnClick} />);
      const button = [...container.querySelectorAll('button')].find((b) => b.textContent === label)!;
      fireEvent.click(button);
      // Another click's wave is awaited on the test button, so a wave that is not drawn is known not to be.
      const other = [...container.querySelectorAll('button')].find((b) => b.textContent === '测试连接')!;
      if (!state.busy && !busyOnClick) {
        fireEvent.click(other);
        await waitFor(() => expect(other.querySelector('.ant-wave')).not.toBeNull());
      }
      if (shown) await waitFor(() => expect(button.querySelector('.ant-wave')).not.toBeNull());
      const wave = button.querySelector('.ant-wave');
      const holder = wave?.parentElement as HTMLElement | undefined;
      // (jsdom runs no transitions, so the kit adds no motion classes here; a real engine shows the same ones.)
      waves[which] = wave
        ? [button.firstElementChild === holder ? 'first child' : 'elsewhere', holder!.style.cssText, asBuilt([...wave.classList].slice(0, 2).join(' '))]
        : [];
      unmount();
    }
    expect(waves.plain).toEqual(waves.kit);
    expect(waves.plain.length > 0).toBe(shown);
  });
});
