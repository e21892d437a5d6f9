// A newer release, offered in the header: nothing else changes until the
// person asks for it. Checked when the frame opens and every few hours.
import { useEffect, useRef, useState } from 'react';
import { Button, Popover, Progress } from 'antd';
import { checkForUpdate, installUpdate, type UpdateOffer, type UpdateProgress } from '../device/updates';

export const UPDATE_CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;

type Phase =
  | { kind: 'idle' }
  | { kind: 'downloading'; progress: UpdateProgress; startedAt: number; startBytes: number }
  | { kind: 'done'; text: string }
  | { kind: 'failed'; text: string };

function mib(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1) + ' MB';
}

function remaining(p: UpdateProgress, startedAt: number, startBytes: number, now: number): string {
  const done = p.received - startBytes;
  const seconds = (now - startedAt) / 1000;
  if (done <= 0 || seconds < 1) return '剩余时间计算中';
  const left = Math.max(0, Math.ceil(((p.total - p.received) / done) * seconds));
  return left >= 60 ? `剩余约 ${Math.ceil(left / 60)} 分钟` : `剩余约 ${left} 秒`;
}

export function UpdateNotice(props: { check?: () => Promise<UpdateOffer | null>; install?: typeof installUpdate }) {
  const check = props.check ?? checkForUpdate;
  const install = props.install ?? installUpdate;
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: 'idle' });
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const run = () => void check().then((o) => alive.current && setOffer(o));
    run();
    const timer = window.setInterval(run, UPDATE_CHECK_INTERVAL_MS);
    return () => {
      alive.current = false;
      window.clearInterval(timer);
    };
  }, [check]);

  if (!offer || dismissed === offer.version) return null;

  const start = () => {
    const startedAt = Date.now();
    let startBytes = -1;
    setPhase({ kind: 'downloading', progress: { received: 0, total: offer.size }, startedAt, startBytes: 0 });
    install((p) => {
      if (startBytes < 0) startBytes = p.received; // a resumed download counts from where it left off
      if (alive.current) setPhase({ kind: 'downloading', progress: p, startedAt, startBytes });
    }).then(
      (outcome) => {
        if (!alive.current) return;
        if (outcome.state === 'manual') setPhase({ kind: 'done', text: '请在终端运行：' + outcome.command });
        else if (outcome.state === 'installed') setPhase({ kind: 'done', text: '新版本已安装，重新启动 vantor 后生效' });
        else setPhase({ kind: 'done', text: '正在安装新版本，完成后 vantor 会重新启动' });
      },
      (e: unknown) => alive.current && setPhase({ kind: 'failed', text: e instanceof Error ? e.message : String(e) }),
    );
  };

  const body =
    phase.kind === 'downloading' ? (
      <div style={{ width: 260 }} data-testid="update-progress">
        <Progress
          percent={phase.progress.total ? Math.floor((phase.progress.received / phase.progress.total) * 100) : 0}
          size="small"
        />
        <div style={{ fontSize: 12, color: '#6b7280' }}>
          {mib(phase.progress.received)} / {mib(phase.progress.total)} ·{' '}
          {phase.progress.total > 0 && phase.progress.received >= phase.progress.total
            ? '已下载并校验，正在安装…'
            : remaining(phase.progress, phase.startedAt, phase.startBytes, Date.now())}
        </div>
      </div>
    ) : (
      <div style={{ maxWidth: 320 }}>
        <div style={{ whiteSpace: 'pre-wrap', marginBottom: 8 }}>{offer.notes}</div>
        {phase.kind !== 'idle' && (
          <div role={phase.kind === 'failed' ? 'alert' : 'status'} style={{ marginBottom: 8, color: phase.kind === 'failed' ? '#dc2626' : undefined }}>
            {phase.text}
          </div>
        )}
        {phase.kind !== 'done' && (
          <div style={{ display: 'flex', gap: 8 }}>
            <Button type="primary" size="small" onClick={start}>
              立即更新
            </Button>
            <Button size="small" autoInsertSpace={false} onClick={() => setDismissed(offer.version)}>
              稍后
            </Button>
          </div>
        )}
      </div>
    );

  return (
    <Popover content={body} trigger="click" placement="bottomRight" defaultOpen={false}>
      <Button size="small" type="primary" ghost data-testid="update-notice">
        发现新版本 {offer.version}
      </Button>
    </Popover>
  );
}
