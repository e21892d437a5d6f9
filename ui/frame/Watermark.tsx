import { useMemo } from 'react';
import { renderWatermarkTile } from './watermark';

export function Watermark(props: { text: string; opacity: number }) {
  const tile = useMemo(() => renderWatermarkTile({ text: props.text, opacity: props.opacity }), [props.text, props.opacity]);
  if (!tile) return null;
  return (
    <div
      aria-hidden="true"
      data-watermark=""
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 9000,
        pointerEvents: 'none',
        userSelect: 'none',
        backgroundImage: `url(${tile})`,
        backgroundRepeat: 'repeat',
      }}
    />
  );
}
