// One merged G Ads material: cover, tags, copy, figures, links and pop-overs.
import { memo, useState } from 'react';
import { Button, Tag } from 'antd';
import { imageProxyUrl } from '../../api';
import { openLink } from '../../device';
import { PlayOverlay } from '../../frame/PlayOverlay';
import { StarToggle } from '../favourites/StarToggle';
import { cardKey, domainsPopover, firstLetter, formatViews, isPlayable, present, typeLabel } from './card';
import { InfoRow } from './InfoRow';
import { LazyPopover } from '../common/lazyPop';
import type { GadsCardData } from './types';

const GREEN = '#389e0d';
// Rows with long labels or values take the whole width of the card.
const WIDE = { gridColumn: '1 / -1' } as const;

function Cover(props: { card: GadsCardData; onPlay?: () => void }) {
  const { card } = props;
  const [failed, setFailed] = useState(false);
  const src = imageProxyUrl(card.thumb);
  return (
    <div style={{ position: 'relative', aspectRatio: '16 / 9', background: src ? '#000' : 'linear-gradient(135deg,#fafafa,#e8e8e8)', overflow: 'hidden' }}>
      {src ? (
        !failed && <img src={src} alt="" loading="lazy" onError={() => setFailed(true)} style={{ width: '100%', height: '100%', objectFit: 'contain', display: 'block' }} />
      ) : (
        <div style={{ position: 'absolute', inset: 0, display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', color: '#bfbfbf' }}>
          <div style={{ fontSize: 44, fontWeight: 700, lineHeight: 1, color: '#d9d9d9' }}>{firstLetter(card.domain)}</div>
          <div style={{ fontSize: 12, marginTop: 6, maxWidth: '90%', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{card.domain || '无缩略图'}</div>
        </div>
      )}
      {props.onPlay && <PlayOverlay onClick={props.onPlay} />}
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

function GadsCardView(props: { card: GadsCardData; compact: boolean; onPreview?: (card: GadsCardData) => void }) {
  const { card, compact } = props;
  const size = compact ? 11 : 12;
  const pad = compact ? 8 : 12;
  const pop = domainsPopover(card);
  const domainLine = `▶ 投放域名 ${card.domain_count ?? 0} 个`;
  const lineStyle = { fontSize: size, color: '#1677ff', cursor: 'default', marginTop: 4 } as const;
  const playable = isPlayable(card);

  return (
    <div data-card={cardKey(card)} style={{ contentVisibility: 'auto', containIntrinsicSize: 'auto 520px', background: '#fff', borderRadius: 8, overflow: 'hidden', boxShadow: '0 1px 2px rgba(0,0,0,0.06)', border: '1px solid #f0f0f0', display: 'flex', flexDirection: 'column', minWidth: 0 }}>
      <Cover card={card} onPlay={playable && props.onPreview ? () => props.onPreview!(card) : undefined} />
      <div style={{ padding: pad, display: 'flex', flexDirection: 'column', gap: 6, minWidth: 0 }}>
        <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 4 }}>
          <Tag color="blue" style={{ marginInlineEnd: 0 }}>
            {typeLabel(card.format)}
          </Tag>
          <Tag style={{ marginInlineEnd: 0 }}>标题语言：{card.lang || '未确定'}</Tag>
          <Tag style={{ marginInlineEnd: 0 }}>关联 {card.ad_count ?? 0} 条广告</Tag>
          <span style={{ marginLeft: 'auto' }}>
            <StarToggle targetType="gads" targetId={cardKey(card)} initial={card.is_favorite} />
          </span>
        </div>
        <div style={{ fontWeight: 700, fontSize: compact ? 13 : 15, lineHeight: 1.35, wordBreak: 'break-word', color: card.headline ? '#1f1f1f' : '#8c8c8c' }}>
          {card.headline || '（无标题）'}
        </div>
        <div style={{ fontWeight: 600, fontSize: size, color: '#595959', wordBreak: 'break-word' }}>{card.advertiser || '-'}</div>
        <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', columnGap: 10, rowGap: 2 }}>
          <InfoRow label="主域名" value={card.domain} size={size} />
          <InfoRow label="投放域名数" value={`${card.domain_count ?? 0} 个`} size={size} />
          <InfoRow label="YouTube 播放量" value={formatViews(card)} size={size} />
          {card.delta_invalid !== true && present(card.delta_last_text) && (
            <InfoRow label="较上次采集" value={card.delta_last_text} color={Number(card.max_delta_last) > 0 ? GREEN : undefined} size={size} />
          )}
          {card.delta_invalid !== true && present(card.delta_first_text) && (
            <InfoRow label="较首次采集" value={card.delta_first_text} color={Number(card.max_delta_first) > 0 ? GREEN : undefined} size={size} />
          )}
          {present(card.upload_text) && <div style={WIDE}><InfoRow label="视频上传日期（YouTube）" value={card.upload_text} size={size} /></div>}
          {present(card.publish_text) && <div style={WIDE}><InfoRow label="视频发布日期（YouTube）" value={card.publish_text} size={size} /></div>}
          {present(card.channel) && <div style={WIDE}><InfoRow label="频道名称" value={card.channel} size={size} /></div>}
          {present(card.duration_text) && <InfoRow label="时长 / 比例" value={card.duration_text} size={size} />}
        </div>
        {(present(card.youtube) || present(card.landing) || present(card.ad_detail)) && (
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 2 }}>
            {present(card.youtube) && (
              <Button type="link" size="small" style={{ padding: '0 4px', fontSize: size }} onClick={() => void openLink(card.youtube!)}>
                YouTube
              </Button>
            )}
            {present(card.landing) && (
              <Button type="link" size="small" style={{ padding: '0 4px', fontSize: size }} onClick={() => void openLink(card.landing!)}>
                落地页
              </Button>
            )}
            {present(card.ad_detail) && (
              <Button type="link" size="small" style={{ padding: '0 4px', fontSize: size }} onClick={() => void openLink(card.ad_detail!)}>
                广告详情
              </Button>
            )}
          </div>
        )}
        <div style={{ borderTop: '1px solid #f0f0f0', paddingTop: 4 }}>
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
              <div style={lineStyle}>{domainLine}（点击展开）</div>
            </LazyPopover>
          ) : (
            <div style={{ ...lineStyle, color: '#595959' }}>{domainLine}</div>
          )}
          <LazyPopover title="关联广告与全部文案" content={() => <CopyDetails card={card} />}>
            <div style={lineStyle}>▶ 关联广告与全部文案（{card.ad_count ?? 0} 条广告）</div>
          </LazyPopover>
        </div>
      </div>
    </div>
  );
}

export const GadsCard = memo(GadsCardView);
