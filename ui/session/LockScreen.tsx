import { useState } from 'react';
import { Button, Card, Input } from 'antd';
import { toError } from '../lib/errors';
import { toastInNextPhase } from './handover';
import { verifyUser } from '../device';
import { openSession } from './auth';
import { getSession } from '../lib/sessionStore';
import { helloGateText, lockedLine, unlockFailureText } from './texts';

export function LockScreen(props: { periodSec: number; onUnlocked: () => void }) {
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const deviceId = getSession()?.deviceId ?? '';

  const unlock = async () => {
    if (busy) return;
    const employee = code.trim();
    if (!employee) {
      setError('请输入员工编号');
      return;
    }
    setBusy(true);
    setError('');
    try {
      const stop = helloGateText(await verifyUser('解锁 vantor · 验证是本人'), 'unlock');
      if (stop) {
        setError(stop);
        return;
      }
      const answer = await openSession(employee, deviceId);
      if (answer.ok === true) {
        toastInNextPhase('success', '已解锁');
        props.onUnlocked();
        return;
      }
      setError(unlockFailureText(answer.code));
    } catch (e) {
      setError(`无法连接服务端：${toError(e).message || '网络异常'}。锁屏保持。`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 9999,
        background: 'rgba(17, 24, 39, 0.97)',
        backdropFilter: 'blur(2px)',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <Card style={{ width: 420 }}>
        <div style={{ textAlign: 'center' }}>
          <div style={{ fontSize: 40 }} aria-hidden>
            🔒
          </div>
          <h2 style={{ margin: '8px 0 4px' }}>已锁屏</h2>
          <div style={{ color: '#595959', marginBottom: 16 }}>{lockedLine(props.periodSec)}</div>
        </div>
        <div style={{ marginBottom: 6 }}>员工编号</div>
        <Input
          size="large"
          autoFocus
          allowClear
          aria-label="员工编号"
          placeholder="输入本人员工编号，例如 OP-003"
          value={code}
          onChange={(e) => {
            setCode(e.target.value);
            setError('');
          }}
          onPressEnter={unlock}
        />
        {error && (
          <div role="alert" style={{ marginTop: 12, padding: '8px 12px', color: '#cf1322', background: '#fff1f0', border: '1px solid #ffccc7', borderRadius: 4 }}>
            {error}
          </div>
        )}
        <Button type="primary" block size="large" loading={busy} onClick={unlock} style={{ marginTop: 16 }}>
          解锁
        </Button>
        <div style={{ marginTop: 16, fontSize: 12, color: '#8c8c8c', whiteSpace: 'pre-line' }}>
          {`当前设备：${deviceId ? '已注册' : '未注册'}\n只有本人知道员工编号，输错无法解锁`}
        </div>
      </Card>
    </div>
  );
}
