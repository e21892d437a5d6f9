// Poster first; the privacy-enhanced embed only on request.
import { useState } from 'react';
import { Button, Modal, Tag } from 'antd';
import { imageProxyUrl } from '../../api';
import { openLink } from '../../device';
import { PlayOverlay } from '../common/PlayOverlay';
import { embedUrl, maxResPoster } from './card';

export const EMBED_ALLOW = 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share';
export const EMBED_NOTE = '内嵌若显示「登入帐户以确认你不是机器人」，是 YouTube 对机房 IP 的限制；点上方「在 YouTube 打开」用你本机登录态播放即可。';

function Poster(props: { poster?: string }) {
  const [fallback, setFallback] = useState(false);
  if (!props.poster) {
    return <div style={{ position: 'absolute', inset: 0, display: 'flex', alignItems: 'center', justifyContent: 'center', color: '#8c8c8c' }}>这条素材没有缩略图</div>;
  }
  const src = imageProxyUrl(fallback ? props.poster : maxResPoster(props.poster));
  return <img src={src} alt="" onError={() => setFallback(true)} style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'contain' }} />;
}

type PreviewProps = {
  open: boolean;
  onClose: () => void;
  videoId?: string;
  title?: string;
  youtube?: string;
  adDetail?: string;
  poster?: string;
};

export function VideoPreviewModal(props: PreviewProps) {
  // Each opening (and each other video) gets a fresh body, so it starts in the
  // poster view: state reset in an effect would mount the autoplaying embed
  // for one frame first. Adjusting state while rendering does not commit that.
  const [view, setView] = useState({ open: props.open, videoId: props.videoId, n: 0 });
  if (view.open !== props.open || view.videoId !== props.videoId) {
    setView({ open: props.open, videoId: props.videoId, n: view.n + (props.open ? 1 : 0) });
  }
  return (
    <Modal open={props.open} onCancel={props.onClose} footer={null} width={960} destroyOnHidden title={props.title || '视频预览'} styles={{ body: { background: '#0b0b0b', padding: 0 } }}>
      <PreviewBody key={view.n} {...props} />
    </Modal>
  );
}

function PreviewBody(props: PreviewProps) {
  const [embedded, setEmbedded] = useState(false);
  const embed = embedUrl(props.videoId ?? '');
  const tryEmbed = () => {
    if (embed) setEmbedded(true);
  };

  return (
    <>
      <div style={{ position: 'relative', width: '100%', aspectRatio: '16 / 9', background: '#000' }}>
        {embedded && embed ? (
          <iframe
            src={embed}
            title={props.title || '视频预览'}
            style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', border: 0 }}
            allow={EMBED_ALLOW}
            allowFullScreen
            referrerPolicy="strict-origin-when-cross-origin"
          />
        ) : (
          <>
            <Poster key={props.poster ?? ''} poster={props.poster} />
            <PlayOverlay onClick={tryEmbed} label="尝试内嵌播放" />
          </>
        )}
      </div>
      <div style={{ background: '#141414', padding: '10px 12px', display: 'flex', flexDirection: 'column', gap: 6 }}>
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8 }}>
          {props.videoId && <Tag color="red">video_id: {props.videoId}</Tag>}
          <Button type="primary" size="small" disabled={!props.youtube} onClick={() => props.youtube && void openLink(props.youtube)}>
            在 YouTube 打开
          </Button>
          {embed && (
            <Button size="small" onClick={tryEmbed}>
              尝试内嵌播放
            </Button>
          )}
          {props.adDetail && (
            <Button size="small" onClick={() => void openLink(props.adDetail!)}>
              广告详情
            </Button>
          )}
        </div>
        {embedded && embed && <div style={{ fontSize: 11, color: '#8c8c8c' }}>{EMBED_NOTE}</div>}
      </div>
    </>
  );
}
