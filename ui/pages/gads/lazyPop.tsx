// Pop-overs and tooltips built on first hover: a page of cards would
// otherwise set up hundreds of overlay triggers that nobody opens.
import { useState, type ReactElement, type ReactNode } from 'react';
import { Popover, Tooltip } from 'antd';

export function LazyPopover(props: { title: ReactNode; content: () => ReactNode; children: ReactElement<any> }) {
  const [armed, setArmed] = useState(false);
  if (!armed) return <span style={{ display: 'block' }} onMouseEnter={() => setArmed(true)}>{props.children}</span>;
  return (
    <Popover title={props.title} content={props.content()} trigger="hover" defaultOpen>
      <span style={{ display: 'block' }}>{props.children}</span>
    </Popover>
  );
}

export function LazyTooltip(props: { title: ReactNode; children: ReactElement<any> }) {
  const [armed, setArmed] = useState(false);
  if (!armed) return <span style={{ display: 'inline-block' }} onMouseEnter={() => setArmed(true)}>{props.children}</span>;
  return (
    <Tooltip title={props.title} defaultOpen>
      <span style={{ display: 'inline-block' }}>{props.children}</span>
    </Tooltip>
  );
}
