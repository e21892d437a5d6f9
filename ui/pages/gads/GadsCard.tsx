// One merged G Ads material: cover, tags, copy, figures, links and pop-overs.
// Drawn with the shared card classes (see cardCss): no widget-kit component per
// tag or link, no inline style per element. A page holds up to 96 cards, so
// the parts without state of their own (cover, rows, links, play layer) are
// plain calls, not components, and each text is one string: React keeps a
// fiber (twice over once rendered again) for every component and for every
// piece of a text put together from parts.
import { memo } from 'react';
import { imageProxyUrl } from '../../api';
import { openLink } from '../../device';
import { playOverlay } from '../common/PlayOverlay';
import { StarToggle } from '../common/favourites/StarToggle';
import { cardKey, domainsPopover, firstLetter, formatViews, isPlayable, present, typeLabel } from './card';
import { infoRow } from './InfoRow';
import { LazyPopover } from '../common/lazyPop';
import { useCardCss } from '../common/cardCss';
import { ShownPicture } from '../common/ShownPicture';
import type { GadsCardData } from './types';

const GREEN = '#389e0d';

function cover(card: GadsCardData, onPlay?: () => void) {
  const src = imageProxyUrl(card.thumb);
  return (
    <div className={src ? 'vc-cover' : 'vc-cover vc-blank'}>
      {src ? (
        <ShownPicture src={src} />
      ) : (
        <div className="vc-blank-text">
          <div className="vc-letter">{firstLetter(card.domain)}</div>
          <div className="vc-blank-name">{card.domain || '无缩略图'}</div>
        </div>
      )}
      {onPlay && playOverlay({ onClick: onPlay })}
    </div>
  );
}

function CopyDetails(props: { card: GadsCardData }) {
  const { card } = props;
  const line = (label: string, value: unknown) => (
    <div style={{ marginBottom: 4 }}>
      <span style={{ color: '#8c8c8c' }}>{label}</span>
      <span style={{ wordBreak: 'break-all' }}>{String(value)}</span>
    </div>
  );
  return (
    <div style={{ maxWidth: 420, maxHeight: 320, overflow: 'auto', fontSize: 12 }}>
      {line('分组键（视频 ID）：', card.gk || card.video_id || '-')}
      {line('关联广告数：', card.ad_count ?? '-')}
      {line('AR：', card.ar_id || '-')}
      {present(card.copy_desc) && line('描述：', card.copy_desc)}
      {present(card.copy_long) && line('长标题：', card.copy_long)}
      {present(card.media_state) && line('采集状态：', card.media_state)}
      {present(card.variation) && line('已知变体：', card.variation)}
    </div>
  );
}

function linkButton(href: string, text: string) {
  return (
    <button type="button" className="vc-link" onClick={() => void openLink(href)}>
      <span>{text}</span>
    </button>
  );
}

function GadsCardView(props: { card: GadsCardData; compact: boolean; onPreview?: (card: GadsCardData) => void }) {
  useCardCss();
  const { card, compact } = props;
  const pop = domainsPopover(card);
  const domainLine = `▶ 投放域名 ${card.domain_count ?? 0} 个`;
  const playable = isPlayable(card);
  const deltas = card.delta_invalid !== true;

  return (
    <div data-card={cardKey(card)} className={compact ? 'vc-card vc-compact' : 'vc-card'}>
      {cover(card, playable && props.onPreview ? () => props.onPreview!(card) : undefined)}
      <div className="vc-body">
        <div className="vc-tags">
          <span className="vc-tag vc-tag-blue" data-tag="type">
            {typeLabel(card.format)}
          </span>
          <span className="vc-tag">{`标题语言：${card.lang || '未确定'}`}</span>
          <span className="vc-tag">{`关联 ${card.ad_count ?? 0} 条广告`}</span>
          <span className="vc-end">
            <StarToggle targetType="gads" targetId={cardKey(card)} initial={card.is_favorite} />
          </span>
        </div>
        <div className={card.headline ? 'vc-title' : 'vc-title vc-none'}>{card.headline || '（无标题）'}</div>
        <div className="vc-by">{card.advertiser || '-'}</div>
        <div className="vc-rows">
          {infoRow({ label: '主域名', value: card.domain })}
          {infoRow({ label: '投放域名数', value: `${card.domain_count ?? 0} 个` })}
          {infoRow({ label: 'YouTube 播放量', value: formatViews(card) })}
          {deltas &&
            present(card.delta_last_text) &&
            infoRow({ label: '较上次采集', value: card.delta_last_text, color: Number(card.max_delta_last) > 0 ? GREEN : undefined })}
          {deltas &&
            present(card.delta_first_text) &&
            infoRow({ label: '较首次采集', value: card.delta_first_text, color: Number(card.max_delta_first) > 0 ? GREEN : undefined })}
          {present(card.upload_text) && infoRow({ className: 'vc-wide', label: '视频上传日期（YouTube）', value: card.upload_text })}
          {present(card.publish_text) && infoRow({ className: 'vc-wide', label: '视频发布日期（YouTube）', value: card.publish_text })}
          {present(card.channel) && infoRow({ className: 'vc-wide', label: '频道名称', value: card.channel })}
          {present(card.duration_text) && infoRow({ label: '时长 / 比例', value: card.duration_text })}
        </div>
        {(present(card.youtube) || present(card.landing) || present(card.ad_detail)) && (
          <div className="vc-links">
            {present(card.youtube) && linkButton(card.youtube!, 'YouTube')}
            {present(card.landing) && linkButton(card.landing!, '落地页')}
            {present(card.ad_detail) && linkButton(card.ad_detail!, '广告详情')}
          </div>
        )}
        <div className="vc-foot">
          {pop ? (
            <LazyPopover
              title="投放域名"
              content={() => (
                <div style={{ maxHeight: 220, overflow: 'auto', fontSize: 12, minWidth: 160 }}>
                  {pop.list.map((d, i) => (
                    <div key={i} style={{ wordBreak: 'break-all' }}>
                      {d}
                    </div>
                  ))}
                  {pop.more > 0 && <div style={{ color: '#8c8c8c' }}>…还有 {pop.more} 个</div>}
                </div>
              )}
            >
              <div className="vc-line">{`${domainLine}（点击展开）`}</div>
            </LazyPopover>
          ) : (
            <div className="vc-line vc-plain">{domainLine}</div>
          )}
          <LazyPopover title="关联广告与全部文案" content={() => <CopyDetails card={card} />}>
            <div className="vc-line">{`▶ 关联广告与全部文案（${card.ad_count ?? 0} 条广告）`}</div>
          </LazyPopover>
        </div>
      </div>
    </div>
  );
}

export const GadsCard = memo(GadsCardView);
