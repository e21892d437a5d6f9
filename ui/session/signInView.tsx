// What the sign-in screen shows, given its state: the plain rendering the
// program uses (SignInView) and the banner above it. frame/SignInKitView.tsx draws
// the same from the widget kit; the build takes the kit's styles from that
// one, and signInView.test.tsx keeps the two the same.
import type { CSSProperties, ReactNode, Ref } from 'react';
import { lossBanner } from './texts';
import { PlainButton, PlainCard, PlainInput, PlainSpace, PlainSpaceCompact } from './plainKit';

export type Status = { kind: 'error' | 'success' | 'info'; text: string } | null;

export const STATUS_COLOUR = { error: '#ff7875', success: '#95de64', info: '#8ab4f8' } as const;

export type SignInViewProps = {
  base: string;
  code: string;
  deviceName: string;
  busy: boolean;
  status: Status;
  deviceId: string;
  baseField?: Ref<HTMLInputElement>;
  codeField?: Ref<HTMLInputElement>;
  nameField?: Ref<HTMLInputElement>;
  setBase: (v: string) => void;
  setCode: (v: string) => void;
  setDeviceName: (v: string) => void;
  testConnection: () => void;
  register: () => void;
  login: () => void;
};

// The card's top stays put where a centred card without a status line would
// be: the status line and the device id grow it downwards, not both ways.
export const PAGE_STYLE: CSSProperties = {
  minHeight: '100vh',
  boxSizing: 'border-box',
  background: '#111',
  display: 'flex',
  alignItems: 'flex-start',
  justifyContent: 'center',
  paddingTop: 'max(24px, calc(50vh - 208px))',
  paddingBottom: 24,
};

export const CARD_TITLE = 'vantor 内部情报系统 · 设备认证';

// The sign-in theme's values for the kit's vertical form item (marginLG,
// fontSize, lineHeight, paddingXS, colorTextHeading, colorTextDescription).
const FIELD = { marginBottom: 24, fontSize: 14, lineHeight: 1.5714285714285714 } as const;
const LABEL = { paddingBottom: 8, color: 'rgba(255,255,255,0.85)' } as const;
const EXTRA = { color: 'rgba(255,255,255,0.45)' } as const;

/** One labelled row of the form, laid out as the widget kit's vertical form item. */
export function Field(props: { label: string; extra?: string; children: ReactNode }) {
  return (
    <div style={FIELD}>
      <div style={LABEL}>{props.label}</div>
      {props.children}
      {props.extra && <div style={EXTRA}>{props.extra}</div>}
    </div>
  );
}

/** The status line and the device id under the buttons. */
export function StatusLines(props: { status: Status; deviceId: string }) {
  const { status, deviceId } = props;
  return (
    <>
      {status && (
        <div role="status" style={{ marginTop: 12, whiteSpace: 'pre-wrap', fontSize: 13, color: STATUS_COLOUR[status.kind] }}>
          {status.text}
        </div>
      )}
      {deviceId && <div style={{ marginTop: 8, color: '#8c8c8c', fontSize: 12 }}>deviceId: {deviceId}</div>}
    </>
  );
}

/** The banner of a lost session, above the sign-in screen. */
export function LossBanner(props: { reason: string }) {
  if (!props.reason) return null;
  return (
    <div role="alert" style={{ position: 'fixed', top: 0, left: 0, right: 0, zIndex: 10, padding: '10px 16px', color: '#cf1322', background: '#fff1f0', textAlign: 'center' }}>
      {lossBanner(props.reason)}
    </div>
  );
}

export function SignInView(p: SignInViewProps) {
  return (
    <div style={PAGE_STYLE}>
      <PlainCard title={CARD_TITLE} style={{ width: 520 }}>
        <div>
          <Field label="服务器地址" extra="服务端没起或不在本机时改这里；默认本机 8710">
            <PlainSpaceCompact style={{ width: '100%' }}>
              <PlainInput inputRef={p.baseField} label="服务器地址" value={p.base} placeholder="http://127.0.0.1:8710" compact="first" onChange={p.setBase} />
              <PlainButton loading={p.busy} compact="last" onClick={p.testConnection}>
                测试连接
              </PlainButton>
            </PlainSpaceCompact>
          </Field>
          <Field label="员工编号">
            <PlainInput inputRef={p.codeField} label="员工编号" value={p.code} placeholder="OP-001" onChange={p.setCode} />
          </Field>
          <Field label="设备名">
            <PlainInput inputRef={p.nameField} label="设备名" value={p.deviceName} onChange={p.setDeviceName} />
          </Field>
          <PlainSpace>
            {[
              <PlainButton key="register" primary loading={p.busy} onClick={p.register}>
                1. 注册本机设备
              </PlainButton>,
              <PlainButton key="login" loading={p.busy} disabled={!p.deviceId} onClick={p.login}>
                2. Hello 登录
              </PlainButton>,
            ]}
          </PlainSpace>
          <StatusLines status={p.status} deviceId={p.deviceId} />
        </div>
      </PlainCard>
    </div>
  );
}
