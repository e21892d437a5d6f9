// The few widgets the sign-in screen shows, as plain elements with the classes
// the widget kit gives them under the sign-in theme. The page carries the kit's
// styles for them (prerendered), so they look and behave as the kit's own
// without its run time, which is most of what the screen's first click would
// otherwise wait for. frame/SignInKitView.tsx is the same screen built from the kit;
// signInView.test.tsx holds the two to the same markup in every state.
import { useEffect, useRef, type CSSProperties, type MouseEvent, type ReactNode, type Ref } from 'react';

/** The sign-in theme's hash class and the kit's CSS-variable class for it. */
export const THEME_CLASS = 'css-13xtzji';
export const VAR_CLASS = 'css-var-_R_0_';

const cls = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(' ');

type Compact = 'first' | 'last' | undefined;

/** The kit's App root: where the theme's hash and variables apply. */
export function PlainApp(props: { children: ReactNode }) {
  return <div className={`${THEME_CLASS} ant-app ${VAR_CLASS}`}>{props.children}</div>;
}

export function PlainCard(props: { title: string; style?: CSSProperties; children: ReactNode }) {
  return (
    <div className={`ant-card ant-card-bordered ${THEME_CLASS} ${VAR_CLASS}`} style={props.style}>
      <div className="ant-card-head">
        <div className="ant-card-head-wrapper">
          <div className="ant-card-head-title">{props.title}</div>
        </div>
      </div>
      <div className="ant-card-body">{props.children}</div>
    </div>
  );
}

export function PlainInput(props: {
  inputRef?: Ref<HTMLInputElement>;
  label: string;
  value: string;
  placeholder?: string;
  compact?: Compact;
  onChange: (value: string) => void;
}) {
  return (
    <input
      ref={props.inputRef}
      aria-label={props.label}
      placeholder={props.placeholder}
      className={cls(
        'ant-input',
        THEME_CLASS,
        'ant-input-outlined',
        VAR_CLASS,
        'ant-input-css-var',
        props.compact && 'ant-input-compact-item',
        props.compact === 'first' && 'ant-input-compact-first-item',
      )}
      type="text"
      value={props.value}
      onChange={(e) => props.onChange(e.target.value)}
    />
  );
}

// The kit's loading icon, spinning (its `anticon-spin` animation).
const LOADING_PATH =
  'M988 548c-19.9 0-36-16.1-36-36 0-59.4-11.6-117-34.6-171.3a440.45 440.45 0 00-94.3-139.9 437.71 437.71 0 00-139.9-94.3C629 83.6 571.4 72 512 72c-19.9 0-36-16.1-36-36s16.1-36 36-36c69.1 0 136.2 13.5 199.3 40.3C772.3 66 827 103 874 150c47 47 83.9 101.8 109.7 162.7 26.7 63.1 40.2 130.2 40.2 199.3.1 19.9-16 36-35.9 36z';

function Spinner() {
  return (
    <span className="ant-btn-icon">
      <span role="img" aria-label="loading" className="anticon anticon-loading anticon-spin">
        <svg viewBox="0 0 1024 1024" focusable="false" data-icon="loading" width="1em" height="1em" fill="currentColor" aria-hidden="true">
          <path d={LOADING_PATH} />
        </svg>
      </span>
    </span>
  );
}

export function PlainButton(props: {
  primary?: boolean;
  loading?: boolean;
  disabled?: boolean;
  compact?: Compact;
  onClick: () => void;
  children: string;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  const idle = !props.loading;
  useEffect(() => {
    const node = ref.current;
    if (!node || !idle) return;
    return clickWave(node);
  }, [idle]);
  const onClick = (e: MouseEvent) => {
    // As the kit: a busy or disabled button swallows the click.
    if (props.loading || props.disabled) {
      e.preventDefault();
      return;
    }
    props.onClick();
  };
  const kind = props.primary
    ? ['ant-btn-primary', 'ant-btn-color-primary', 'ant-btn-variant-solid']
    : ['ant-btn-default', 'ant-btn-color-default', 'ant-btn-variant-outlined'];
  return (
    <button
      ref={ref}
      type="button"
      className={cls(
        'ant-btn',
        THEME_CLASS,
        VAR_CLASS,
        ...kind,
        props.loading && 'ant-btn-loading',
        props.compact && 'ant-btn-compact-item',
        props.compact === 'last' && 'ant-btn-compact-last-item',
      )}
      onClick={onClick}
      disabled={props.disabled}
    >
      {props.loading && <Spinner />}
      <span>{props.children}</span>
    </button>
  );
}

export function PlainSpaceCompact(props: { style?: CSSProperties; children: ReactNode }) {
  return (
    <div className={`ant-space-compact ${THEME_CLASS}`} style={props.style}>
      {props.children}
    </div>
  );
}

export function PlainSpace(props: { children: ReactNode[] }) {
  return (
    <div className={`ant-space ${THEME_CLASS} ant-space-horizontal ant-space-align-center ant-space-gap-row-small ant-space-gap-col-small ${VAR_CLASS}`}>
      {props.children.map((c, i) => (
        <div key={i} className="ant-space-item">
          {c}
        </div>
      ))}
    </div>
  );
}

const WAVE_COLOURLESS = /^(#fff|#ffffff|rgb\(255, 255, 255\)|rgba\(255, 255, 255, 1\)|transparent|canvastext)$/i;
const TRANSPARENT = /rgba\((?:\d*, ){3}0\)|^#(?:[0-9a-f]{3}0|[0-9a-f]{6}00)$/i;

function waveColour(node: HTMLElement): string | null {
  const s = getComputedStyle(node);
  return [s.borderTopColor, s.borderColor, s.backgroundColor].find((c) => c && !WAVE_COLOURLESS.test(c) && !TRANSPARENT.test(c)) ?? null;
}

const px = (v: string) => {
  const n = Number.parseFloat(v);
  return Number.isNaN(n) ? 0 : n;
};

/**
 * The kit's click wave on a button: a ring that grows from the button's edge
 * and fades, drawn by the kit's own `ant-wave` styles. One a frame at most;
 * returns the listener's removal.
 */
export function clickWave(button: HTMLButtonElement): () => void {
  let frame = 0;
  const show = () => {
    frame = 0;
    if (!button.isConnected) return;
    const s = getComputedStyle(button);
    const holder = document.createElement('div');
    holder.style.position = 'absolute';
    holder.style.left = '0px';
    holder.style.top = '0px';
    const wave = document.createElement('div');
    const isStatic = s.position === 'static';
    wave.style.left = `${isStatic ? button.offsetLeft : -px(s.borderLeftWidth)}px`;
    wave.style.top = `${isStatic ? button.offsetTop : -px(s.borderTopWidth)}px`;
    wave.style.width = `${button.offsetWidth}px`;
    wave.style.height = `${button.offsetHeight}px`;
    wave.style.borderRadius = [s.borderTopLeftRadius, s.borderTopRightRadius, s.borderBottomRightRadius, s.borderBottomLeftRadius]
      .map((r) => `${px(r)}px`)
      .join(' ');
    const colour = waveColour(button);
    if (colour) wave.style.setProperty('--ant-wave-color', colour);
    wave.className = `ant-wave ${THEME_CLASS} wave-motion-appear wave-motion-appear-start wave-motion`;
    holder.appendChild(wave);
    button.insertBefore(holder, button.firstChild);
    let done = false;
    const end = () => {
      if (done) return;
      done = true;
      holder.remove();
    };
    wave.addEventListener('transitionend', (e) => {
      if (e.propertyName === 'opacity') end();
    });
    // The kit's deadline for a transition that never ends (hidden window, no motion).
    setTimeout(end, 5000);
    requestAnimationFrame(() => {
      wave.className = `ant-wave ${THEME_CLASS} wave-motion-appear wave-motion-appear-active wave-motion`;
    });
  };
  const onClick = (e: Event) => {
    const target = e.target as Element | null;
    if (!target || button.disabled || button.getAttribute('aria-disabled') === 'true') return;
    if (frame) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(show);
  };
  button.addEventListener('click', onClick, true);
  // A click that makes the button busy still gets its wave (show() skips a
  // button that is gone).
  return () => button.removeEventListener('click', onClick, true);
}
