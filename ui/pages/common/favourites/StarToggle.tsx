// The favourite star of a card; where the favourite lands is the server's choice.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { App } from 'antd';
import { LazyTooltip } from '../lazyPop';
import { toError } from '../../../api';
import { favouritesChanged, toggleFavorite, type TargetType } from './api';

export function StarToggle(props: { targetType: TargetType; targetId: string; initial?: boolean; size?: number }) {
  const { message } = App.useApp();
  const [fav, setFav] = useState(props.initial === true);
  const busy = useRef(false);
  useEffect(() => setFav(props.initial === true), [props.initial]);

  const click = async (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    if (busy.current) return;
    busy.current = true;
    try {
      const ans = await toggleFavorite(props.targetType, props.targetId);
      if (ans.ok) {
        const now = ans.fav === true;
        setFav(now);
        message.success(now ? '已收藏' : '已取消收藏');
        favouritesChanged();
      } else {
        message.error(ans.code || '收藏失败');
      }
    } catch (err) {
      message.error(toError(err).message || '收藏失败');
    } finally {
      busy.current = false;
    }
  };

  return (
    <LazyTooltip title={fav ? '取消收藏' : '收藏'}>
      <span
        role="button"
        aria-label={fav ? '取消收藏' : '收藏'}
        aria-pressed={fav}
        onClick={click}
        style={{ cursor: 'pointer', fontSize: props.size ?? 16, lineHeight: 1, color: fav ? '#faad14' : '#bfbfbf', userSelect: 'none' }}
      >
        {fav ? '★' : '☆'}
      </span>
    </LazyTooltip>
  );
}
