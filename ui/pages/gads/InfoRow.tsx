import type { ReactNode } from 'react';
import { useCardCss } from '../common/cardCss';

type Row = { label: string; value?: ReactNode; color?: string; size?: number; className?: string };

/** The row's elements, for a caller that draws many of them (a call costs no component). */
export function infoRow(props: Row) {
  useCardCss();
  const absent = props.value === undefined || props.value === null || props.value === '';
  return (
    <div className={props.className ? `vc-row ${props.className}` : 'vc-row'} style={props.size === undefined ? undefined : { fontSize: props.size }}>
      <span className="vc-label">{props.label}</span>
      <span className="vc-value" style={props.color === undefined ? undefined : { color: props.color }}>
        {absent ? '-' : props.value}
      </span>
    </div>
  );
}

// The value moves under its label when both do not fit on one line. Without a
// size it takes the card's detail size (12 outside a card).
export function InfoRow(props: Row) {
  return infoRow(props);
}
