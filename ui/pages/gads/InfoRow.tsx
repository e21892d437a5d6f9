import type { ReactNode } from 'react';

// The value moves under its label when both do not fit on one line.
export function InfoRow(props: { label: string; value?: ReactNode; color?: string; size?: number }) {
  const size = props.size ?? 12;
  const absent = props.value === undefined || props.value === null || props.value === '';
  return (
    <div style={{ display: 'flex', flexWrap: 'wrap', columnGap: 6, fontSize: size, lineHeight: 1.5, minWidth: 0, overflow: 'hidden' }}>
      <span style={{ color: '#8c8c8c', whiteSpace: 'nowrap' }}>{props.label}</span>
      <span style={{ flex: '1 1 auto', textAlign: 'right', wordBreak: 'break-all', color: props.color ?? '#262626' }}>{absent ? '-' : props.value}</span>
    </div>
  );
}
