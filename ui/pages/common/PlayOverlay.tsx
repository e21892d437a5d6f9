// Translucent play layer over a picture; the click stays with the layer.
import type { MouseEvent } from 'react';

const REST = 'rgba(0,0,0,0.10)';
const HOVER = 'rgba(0,0,0,0.34)';

// The hover shade is set on the element itself: a page of cards would
// otherwise keep a component with its state per card only for it.
const shade = (to: string) => (e: MouseEvent<HTMLElement>) => {
  e.currentTarget.style.background = to;
};
const enter = shade(HOVER);
const leave = shade(REST);

/** The layer's elements, for a caller that draws many of them (a call costs no component). */
export function playOverlay(props: { onClick: () => void; label?: string }) {
  const label = props.label ?? '播放';
  const click = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    props.onClick();
  };
  return (
    <div
      role="button"
      aria-label={label}
      title={label}
      onClick={click}
      onMouseEnter={enter}
      onMouseLeave={leave}
      style={{
        position: 'absolute',
        inset: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        cursor: 'pointer',
        background: REST,
        transition: 'background 120ms',
      }}
    >
      <div
        style={{
          width: 52,
          height: 52,
          borderRadius: '50%',
          boxSizing: 'border-box',
          background: 'rgba(0,0,0,0.62)',
          border: '2px solid rgba(255,255,255,0.9)',
          display: 'flex',
          alignItems: 'center',
          justifyContent: 'center',
        }}
      >
        <div
          style={{
            width: 0,
            height: 0,
            marginLeft: 4,
            borderTop: '10px solid transparent',
            borderBottom: '10px solid transparent',
            borderLeft: '16px solid #fff',
          }}
        />
      </div>
    </div>
  );
}

export function PlayOverlay(props: { onClick: () => void; label?: string }) {
  return playOverlay(props);
}
