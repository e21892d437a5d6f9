// Pop-overs and tooltips built on first hover: a page of cards would
// otherwise set up hundreds of overlay triggers that nobody opens.
// The child is never re-mounted when the overlay arrives (a click landing
// together with the first hover would hit a node already gone): the overlay
// is mounted beside it and pointed at the same box.
import {
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
  type ReactElement,
  type ReactNode,
  type Ref,
  type RefObject,
} from 'react';
import { Popover, Tooltip } from 'antd';

type Hover = { onMouseEnter?: (e: MouseEvent) => void; onMouseLeave?: (e: MouseEvent) => void };

// Stands where the overlay expects its trigger element: gives the overlay the
// box as its target and hands the hover handlers it injects back to the box.
function Anchor(props: Hover & { ref?: Ref<HTMLElement>; box: RefObject<HTMLSpanElement | null>; hover: RefObject<Hover> }) {
  const { onMouseEnter, onMouseLeave, box, hover } = props;
  useLayoutEffect(() => {
    hover.current = { onMouseEnter, onMouseLeave };
  });
  useImperativeHandle(props.ref, () => box.current!, [box]);
  return null;
}

function useLazy(style: CSSProperties, children: ReactElement<any>, overlay: (anchor: ReactElement, open: boolean) => ReactNode, closeOnClick = false) {
  const [armed, setArmed] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const hover = useRef<Hover>({});
  const inside = useRef(false);
  return (
    <>
      <span
        ref={box}
        style={style}
        onMouseEnter={(e) => {
          inside.current = true;
          if (armed) hover.current.onMouseEnter?.(e);
          else setArmed(true);
        }}
        onMouseLeave={(e) => {
          inside.current = false;
          hover.current.onMouseLeave?.(e);
        }}
        onClick={closeOnClick ? (e) => hover.current.onMouseLeave?.(e) : undefined}
      >
        {children}
      </span>
      {armed && overlay(<Anchor box={box} hover={hover} />, inside.current)}
    </>
  );
}

export function LazyPopover(props: { title: ReactNode; content: () => ReactNode; children: ReactElement<any> }) {
  return useLazy({ display: 'block' }, props.children, (anchor, open) => (
    <Popover title={props.title} content={props.content()} trigger="hover" defaultOpen={open}>
      {anchor}
    </Popover>
  ));
}

// closeOnClick: for a button whose click changes what is under the pointer
// (the tooltip would stay over a box that no longer belongs to it).
export function LazyTooltip(props: { title: ReactNode; block?: boolean; closeOnClick?: boolean; children: ReactElement<any> }) {
  return useLazy(
    { display: props.block ? 'block' : 'inline-block' },
    props.children,
    (anchor, open) => (
      <Tooltip title={props.title} defaultOpen={open}>
        {anchor}
      </Tooltip>
    ),
    props.closeOnClick,
  );
}
