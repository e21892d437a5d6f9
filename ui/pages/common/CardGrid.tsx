// The lower half of both card pages: error, count line, grid, empty notice and pager.
import type { CSSProperties, ReactNode } from 'react';
import { Badge } from 'antd';
import { ErrorCard, GridPager, Placeholders } from './parts';
import type { PagedList } from './pagedList';

/**
 * Where the "nothing found" notice goes: G Ads shows it in place of the grid,
 * under the count line; AdHeart shows it right under the panel, above the count line.
 */
export type EmptyAt = 'under-grid' | 'above-count';

export function CardGrid(props: {
  /** The grid's `data-grid` name. */
  name: string;
  list: PagedList<unknown>;
  /** Put before the error code in the red card. */
  errorPrefix: string;
  /** The count line: "筛选后 " + a badge with the total + " " + unit, then `extra`. */
  count: { unit: string; colour: string; margin: CSSProperties['margin']; extra?: ReactNode };
  empty: { text: string; at: EmptyAt };
  columns: number;
  /** Height of the placeholder cards' picture block. */
  placeholderPicture: number;
  cards: ReactNode;
  pager: Omit<Parameters<typeof GridPager>[0], 'total'>;
}) {
  const { list, count, columns } = props;
  const empty = !list.loading && list.items.length === 0 && !list.error && (
    <div style={{ textAlign: 'center', color: '#8c8c8c', padding: '48px 0' }}>{props.empty.text}</div>
  );
  return (
    <>
      {list.error && <ErrorCard text={`${props.errorPrefix}${list.error}`} />}
      {props.empty.at === 'above-count' && empty}

      <div style={{ display: 'flex', alignItems: 'center', gap: 6, margin: count.margin, fontSize: 13 }}>
        <span>筛选后 </span>
        <Badge count={list.total} showZero overflowCount={9999999} color={count.colour} />
        <span>{` ${count.unit}`}</span>
        {count.extra}
      </div>

      <div data-grid={props.name} style={{ display: 'grid', gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap: 12 }}>
        {list.loading && list.items.length === 0 ? <Placeholders count={columns * 2} picture={props.placeholderPicture} /> : props.cards}
      </div>
      {props.empty.at === 'under-grid' && empty}

      <GridPager {...props.pager} total={list.total} />
    </>
  );
}
