// Translucent play layer over a picture; the click stays with the layer.
import { useState, type MouseEvent } from 'react';

export function PlayOverlay(props: { onClick: () => void; label?: string }) {
  const [hover, setHover] = useState(false);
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
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        position: 'absolute',
        inset: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        cursor: 'pointer',
        background: hover ? 'rgba(0,0,0,0.34)' : 'rgba(0,0,0,0.10)',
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
