import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Button, Card, Input, Space, theme, type InputRef } from 'antd';
import { buildTimeBase, DEFAULT_API_BASE, resolveApiBase, saveApiBase } from '../api/base';
import { probeHealth } from '../api/client';
import { toError } from '../lib/errors';
import { toastInNextPhase } from './handover';
import { device, SHELL_DEVICE_NAME, verifyUser } from '../device';
import { openSession, registerDevice } from './auth';
import { helloGateText, registrationText } from './texts';

type Status = { kind: 'error' | 'success' | 'info'; text: string } | null;

const STATUS_COLOUR = { error: '#ff7875', success: '#95de64', info: '#8ab4f8' } as const;

const trimBase = (s: string) => s.trim().replace(/\/+$/, '');

// The screen's first render shows what it would show inside the shell on a
// first start, the same everywhere: the page opens on a copy of that render
// made at build time, which React then takes over. Where the page really runs
// (stored address, browser mode) comes in right after, before the next paint.
const FIRST_BASE = buildTimeBase() || DEFAULT_API_BASE;

// One labelled row of the form, laid out as the widget kit's vertical form item.
// The form has no validation or submit, and the kit's form and grid cost the
// first render of the screen more than all the rest of it.
function Field(props: { label: string; extra?: string; children: ReactNode }) {
  const { token } = theme.useToken();
  return (
    <div style={{ marginBottom: token.marginLG, fontSize: token.fontSize, lineHeight: token.lineHeight }}>
      <div style={{ paddingBottom: token.paddingXS, color: token.colorTextHeading }}>{props.label}</div>
      {props.children}
      {props.extra && <div style={{ color: token.colorTextDescription }}>{props.extra}</div>}
    </div>
  );
}

export function SignInScreen(props: { onSignedIn: () => void }) {
  const [base, setBase] = useState(FIRST_BASE);
  const [code, setCode] = useState('');
  const [deviceName, setDeviceName] = useState(SHELL_DEVICE_NAME);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [deviceId, setDeviceId] = useState('');
  const baseField = useRef<InputRef>(null);
  const codeField = useRef<InputRef>(null);
  const nameField = useRef<InputRef>(null);

  // Text typed into the build-time copy before the script took over is still in
  // the fields and is kept; untouched fields get this page's own values.
  useLayoutEffect(() => {
    const typed = (field: typeof baseField, first: string) => {
      const v = field.current?.input?.value;
      return v !== undefined && v !== first ? v : null;
    };
    setBase(typed(baseField, FIRST_BASE) ?? resolveApiBase());
    setCode(typed(codeField, '') ?? '');
    setDeviceName(typed(nameField, SHELL_DEVICE_NAME) ?? device().defaultDeviceName);
  }, []);

  // One action at a time across all three buttons.
  const run = (action: () => Promise<void>) => async () => {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const testConnection = run(async () => {
    saveApiBase(base);
    const h = await probeHealth(base);
    const shown = trimBase(base) || resolveApiBase();
    if (h.ok) setStatus({ kind: 'success', text: `服务端可达：${shown}（${h.detail}）` });
    else
      setStatus({
        kind: 'error',
        text: `连不上 ${shown}　→　${h.detail}\n先确认服务端在跑：双击 start.bat，看窗口里写着「服务已起」。`,
      });
  });

  const register = async () => {
    if (busy) return;
    const employee = code.trim();
    if (!employee) {
      setStatus({ kind: 'error', text: '先填员工编号' });
      return;
    }
    await run(async () => {
      setStatus({ kind: 'info', text: '正在注册…' });
      try {
        saveApiBase(base);
        const h = await probeHealth(base);
        if (!h.ok) {
          const shown = trimBase(base) || resolveApiBase();
          setStatus({
            kind: 'error',
            text: `连不上服务端 ${shown}　→　${h.detail}\n检查：① 服务端是否已启动 ② 地址端口对不对（默认 8710）`,
          });
          return;
        }
        const stop = helloGateText(await verifyUser('绑定设备到 vantor · 验证是本人'), 'register');
        if (stop) {
          setStatus({ kind: 'error', text: stop });
          return;
        }
        const answer = await registerDevice(employee, deviceName);
        if (answer.deviceId) setDeviceId(String(answer.deviceId));
        setStatus(registrationText(answer));
      } catch (e) {
        setStatus({ kind: 'error', text: `注册异常：${toError(e).message}` });
      }
    })();
  };

  const login = run(async () => {
    try {
      saveApiBase(base);
      const answer = await openSession(code.trim(), deviceId);
      if (answer.ok === true && answer.token) {
        toastInNextPhase('success', '登录成功');
        props.onSignedIn();
        return;
      }
      setStatus({ kind: 'error', text: `登录失败：${answer.code ? String(answer.code) : JSON.stringify(answer)}` });
    } catch (e) {
      setStatus({ kind: 'error', text: `登录异常：${toError(e).message}` });
    }
  });

  return (
    // The card's top stays put where a centred card without a status line would
    // be: the status line and the device id grow it downwards, not both ways.
    <div style={{ minHeight: '100vh', boxSizing: 'border-box', background: '#111', display: 'flex', alignItems: 'flex-start', justifyContent: 'center', paddingTop: 'max(24px, calc(50vh - 208px))', paddingBottom: 24 }}>
      <Card title="vantor 内部情报系统 · 设备认证" style={{ width: 520 }}>
        <div>
          <Field label="服务器地址" extra="服务端没起或不在本机时改这里；默认本机 8710">
            <Space.Compact style={{ width: '100%' }}>
              <Input
                ref={baseField}
                aria-label="服务器地址"
                value={base}
                placeholder="http://127.0.0.1:8710"
                onChange={(e) => setBase(e.target.value)}
              />
              <Button loading={busy} onClick={testConnection}>
                测试连接
              </Button>
            </Space.Compact>
          </Field>
          <Field label="员工编号">
            <Input ref={codeField} aria-label="员工编号" value={code} placeholder="OP-001" onChange={(e) => setCode(e.target.value)} />
          </Field>
          <Field label="设备名">
            <Input ref={nameField} aria-label="设备名" value={deviceName} onChange={(e) => setDeviceName(e.target.value)} />
          </Field>
          <Space>
            <Button type="primary" loading={busy} onClick={register}>
              1. 注册本机设备
            </Button>
            <Button loading={busy} disabled={!deviceId} onClick={login}>
              2. Hello 登录
            </Button>
          </Space>
          {status && (
            <div role="status" style={{ marginTop: 12, whiteSpace: 'pre-wrap', fontSize: 13, color: STATUS_COLOUR[status.kind] }}>
              {status.text}
            </div>
          )}
          {deviceId && <div style={{ marginTop: 8, color: '#8c8c8c', fontSize: 12 }}>deviceId: {deviceId}</div>}
        </div>
      </Card>
    </div>
  );
}
