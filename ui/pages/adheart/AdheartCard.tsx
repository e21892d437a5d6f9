// One AdHeart product: picture with score badges, prices, dates, counters and links.
import { memo, useState, type CSSProperties, type ReactNode } from 'react';
import { imageProxyUrl } from '../../api';
import { openLink } from '../../device';
import { PlayOverlay } from '../common/PlayOverlay';
import { StarToggle } from '../common/favourites/StarToggle';
import { useCardCss } from '../common/cardCss';
import { LazyTooltip } from '../common/lazyPop';
import { ShownPicture } from '../common/ShownPicture';
import { copyPreview, countText, footerText, isNew, mainLink, mediumOf, opportunityOf, perAdLinks, priceView, ratioText, sameDomainOthers, segmentBadge, shortDate, titles, trendOf } from './card';
import { searchDomain, type TitleMode } from './query';
import type { Product } from './types';

const badge: CSSProperties = { position: 'absolute', fontSize: 11, lineHeight: '16px', color: '#fff', background: 'rgba(0,0,0,0.62)', borderRadius: 4, padding: '1px 6px', whiteSpace: 'nowrap' };

const open = (url: string | undefined) => {
  if (url) void openLink(url);
};

function Picture(props: { p: Product; compact: boolean }) {
  const { p } = props;
  const [failed, setFailed] = useState(false);
  const src = imageProxyUrl(p.thumb_url);
  const medium = mediumOf(p);
  const opp = opportunityOf(p);
  const trend = trendOf(p);
  return (
    <div style={{ position: 'relative', height: props.compact ? 140 : 190, background: '#0d0d0d', borderRadius: '8px 8px 0 0', overflow: 'hidden' }}>
      {src ? (
        !failed && <ShownPicture src={src} onFail={() => setFailed(true)} />
      ) : (
        <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: '#8c8c8c', fontSize: 13 }}>无缩略图</div>
      )}
      {medium === 'video' && p.adheart_link && <PlayOverlay onClick={() => open(p.adheart_link)} label="在 AdHeart 播放" />}
      <span style={{ ...badge, top: 6, left: 6 }}>#{countText(p.selection_rank)}</span>
      <span style={{ ...badge, top: 6, right: 6 }}>机会 {opp === 0 ? '-' : opp}</span>
      {trend > 0 && <span style={{ ...badge, top: 28, right: 6, background: '#237804' }}>趋势 {trend}</span>}
      <span style={{ ...badge, bottom: 6, left: 6, background: 'rgba(0,0,0,0.38)' }}>{medium}</span>
      <span style={{ ...badge, bottom: 6, right: 6 }}>{segmentBadge(p)}</span>
    </div>
  );
}

function Counter(props: { label: string; value: ReactNode; color?: string }) {
  return (
    <div style={{ flex: 1, textAlign: 'center', minWidth: 0 }}>
      <div style={{ fontWeight: 700, fontSize: 13, color: props.color ?? '#262626' }}>{props.value}</div>
      <div style={{ fontSize: 11, color: '#8c8c8c' }}>{props.label}</div>
    </div>
  );
}

// A small full-width button; the widget kit's one costs a component with its style hooks per card.
function CardButton(props: { primary?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={props.primary ? 'vc-btn vc-btn-primary' : 'vc-btn'} onClick={props.onClick}>
      <span>{props.children}</span>
    </button>
  );
}

function AdheartCardView(props: { product: Product; titleMode: TitleMode; compact: boolean }) {
  useCardCss();
  const { product: p, compact } = props;
  const t = titles(p, props.titleMode);
  const price = priceView(p);
  const fresh = isNew(p);
  const ads = perAdLinks(p);
  const copy = copyPreview(p);
  const video = mediumOf(p) === 'video';
  const size = compact ? 11 : 12;

  // A hard shadow, not blurred: see cardCss (a blur per card per frame where painting is in software).
  return (
    <div data-product={p.product_key} style={{ contentVisibility: 'auto', containIntrinsicSize: 'auto 560px', background: '#fff', borderRadius: 8, border: '1px solid #f0f0f0', boxShadow: '0 1px 0 rgba(0,0,0,0.06)', display: 'flex', flexDirection: 'column', minWidth: 0 }}>
      <Picture p={p} compact={compact} />
      <div style={{ padding: compact ? '6px 8px' : '8px 10px', display: 'flex', flexDirection: 'column', gap: 6, minWidth: 0, fontSize: size }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
          <span data-role="domain" style={{ flex: 1, minWidth: 0, color: '#1677ff', overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{p.domain || '-'}</span>
          <StarToggle targetType="adheart" targetId={p.product_key} initial={p.is_favorite} />
        </div>
        <div>
          <div
            style={{
              fontWeight: 700,
              fontSize: compact ? 13 : 14,
              lineHeight: '20px',
              maxHeight: 40,
              overflow: 'hidden',
              display: '-webkit-box',
              WebkitLineClamp: 2,
              WebkitBoxOrient: 'vertical',
              wordBreak: 'break-word',
            }}
          >
            {t.main}
          </div>
          <div style={{ fontSize: 11, color: '#8c8c8c', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>{t.second}</div>
        </div>
        <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 8 }}>
          <div style={{ minWidth: 0 }}>
            <div style={{ color: '#8c8c8c', fontSize: 11 }}>产品价格</div>
            <div style={{ fontWeight: price.strong ? 700 : 400, color: price.strong ? '#d4380d' : '#8c8c8c', wordBreak: 'break-word' }}>{price.text}</div>
          </div>
          <div style={{ minWidth: 0 }}>
            <div style={{ color: '#8c8c8c', fontSize: 11 }}>代表广告创建时间</div>
            <div>{shortDate(p.creation_date)}</div>
            <div style={{ fontSize: 10, color: '#8c8c8c' }}>
              该产品最早 {shortDate(p.active_from)} · 最新 {shortDate(p.active_to)}
            </div>
          </div>
        </div>
        {fresh && (
          <div style={{ display: 'flex', alignItems: 'center', gap: 6 }}>
            <span className="vc-tag vc-tag-blue">NEW</span>
            <span style={{ color: '#1677ff' }}>本项目首次发现</span>
          </div>
        )}
        {copy && <div style={{ background: '#fafafa', color: '#595959', borderRadius: 4, padding: '4px 6px', maxHeight: 48, overflow: 'hidden', fontSize: 11, lineHeight: '16px', wordBreak: 'break-word' }}>{copy}</div>}
        <div style={{ display: 'flex', borderTop: '1px solid #f5f5f5', borderBottom: '1px solid #f5f5f5', padding: '4px 0' }}>
          <Counter label="卖家" value={countText(p.advertiser_count)} />
          <Counter label="广告" value={countText(p.ad_count)} />
          <Counter label="素材" value={countText(p.creative_count)} />
          <Counter label="活跃" value={ratioText(p.active_ad_ratio)} color="#cf1322" />
        </div>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
          <CardButton primary onClick={() => open(mainLink(p))}>
            {video ? 'AdHeart 播放' : '打开 AdHeart 原帖'}
          </CardButton>
          <CardButton onClick={() => open(p.canonical_url)}>打开产品页</CardButton>
          <LazyTooltip block closeOnClick title={`同域名下还有 ${sameDomainOthers(p)} 个产品`}>
            <CardButton onClick={() => searchDomain(p.domain ?? '')}>站内同款</CardButton>
          </LazyTooltip>
        </div>
        {ads && (
          <div style={{ fontSize: 11, color: '#595959', wordBreak: 'break-all' }}>
            AdHeart 逐条看：
            {ads.links.map((l, i) => (
              <a key={i} role="link" style={{ marginRight: 6, cursor: 'pointer' }} onClick={() => open(l.url)}>
                {l.label}
              </a>
            ))}
            {ads.total > 5 && <span> …共 {ads.total} 条</span>}
            {p.meta_link && (
              <a role="link" style={{ marginLeft: 6, color: '#8c8c8c', cursor: 'pointer', whiteSpace: 'nowrap', wordBreak: 'keep-all' }} onClick={() => open(p.meta_link)}>
                Meta 库
              </a>
            )}
          </div>
        )}
        {/* Wraps rather than cut: the product key at its end is what people copy. */}
        <div data-role="footer" style={{ fontSize: 10, color: '#bfbfbf', overflowWrap: 'anywhere' }}>
          {footerText(p)}
        </div>
      </div>
    </div>
  );
}

export const AdheartCard = memo(AdheartCardView);
