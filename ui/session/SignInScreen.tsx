import { useLayoutEffect, useRef, useState } from 'react';
import { buildTimeBase, DEFAULT_API_BASE, resolveApiBase, saveApiBase } from '../api/base';
import { probeHealth } from '../api/client';
import { toError } from '../lib/errors';
import { toastInNextPhase } from './handover';
import { device, SHELL_DEVICE_NAME, verifyUser } from '../device';
import { openSession, registerDevice } from './auth';
import { helloGateText, registrationText } from './texts';
import { SignInView, type Status } from './signInView';

const trimBase = (s: string) => s.trim().replace(/\/+$/, '');

// The screen's first render shows what it would show inside the shell on a
// first start, the same everywhere: the page opens on a copy of that render
// made at build time, which React then takes over. Where the page really runs
// (stored address, browser mode) comes in right after, before the next paint.
const FIRST_BASE = buildTimeBase() || DEFAULT_API_BASE;

export function SignInScreen(props: { onSignedIn: () => void }) {
  const [base, setBase] = useState(FIRST_BASE);
  const [code, setCode] = useState('');
  const [deviceName, setDeviceName] = useState(SHELL_DEVICE_NAME);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [deviceId, setDeviceId] = useState('');
  const baseField = useRef<HTMLInputElement>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const nameField = useRef<HTMLInputElement>(null);

  // Text typed into the build-time copy before the script took over is still in
  // the fields and is kept; untouched fields get this page's own values.
  useLayoutEffect(() => {
    const typed = (field: typeof baseField, first: string) => {
      const v = field.current?.value;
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
    <SignInView
      {...{ base, code, deviceName, busy, status, deviceId, baseField, codeField, nameField }}
      {...{ setBase, setCode, setDeviceName, testConnection, login }}
      register={() => void register()}
    />
  );
}
