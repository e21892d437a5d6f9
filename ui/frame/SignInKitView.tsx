// The sign-in screen drawn from the widget kit, as it was before the program
// drew it from plain elements (session/signInView.tsx). Not part of the program: the
// build renders it in every state for the kit's styles the page carries, and
// signInView.test.tsx compares the two renderings.
import type { ReactNode } from 'react';
import { App, Button, Card, ConfigProvider, Input, Space, theme } from 'antd';
import { BUTTON } from './kitButton';
import { LOCALE } from './locale';
import { SIGN_IN_THEME } from './signInTheme';
import { CARD_TITLE, LossBanner, PAGE_STYLE, StatusLines, type SignInViewProps } from '../session/signInView';

export type KitViewProps = Omit<SignInViewProps, 'baseField' | 'codeField' | 'nameField'>;

// The vertical form item from the theme's own tokens.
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

export function SignInKitView(p: KitViewProps) {
  return (
    <div style={PAGE_STYLE}>
      <Card title={CARD_TITLE} style={{ width: 520 }}>
        <div>
          <Field label="服务器地址" extra="服务端没起或不在本机时改这里；默认本机 8710">
            <Space.Compact style={{ width: '100%' }}>
              <Input aria-label="服务器地址" value={p.base} placeholder="http://127.0.0.1:8710" onChange={(e) => p.setBase(e.target.value)} />
              <Button loading={p.busy} onClick={p.testConnection}>
                测试连接
              </Button>
            </Space.Compact>
          </Field>
          <Field label="员工编号">
            <Input aria-label="员工编号" value={p.code} placeholder="OP-001" onChange={(e) => p.setCode(e.target.value)} />
          </Field>
          <Field label="设备名">
            <Input aria-label="设备名" value={p.deviceName} onChange={(e) => p.setDeviceName(e.target.value)} />
          </Field>
          <Space>
            <Button type="primary" loading={p.busy} onClick={p.register}>
              1. 注册本机设备
            </Button>
            <Button loading={p.busy} disabled={!p.deviceId} onClick={p.login}>
              2. Hello 登录
            </Button>
          </Space>
          <StatusLines status={p.status} deviceId={p.deviceId} />
        </div>
      </Card>
    </div>
  );
}

/** The signed-out page as the kit drew it: providers, banner, screen. */
export function KitSignedOutPage(props: { reason: string; view: KitViewProps }) {
  return (
    <ConfigProvider locale={LOCALE} button={BUTTON} theme={SIGN_IN_THEME}>
      <App>
        <LossBanner reason={props.reason} />
        <SignInKitView {...props.view} />
      </App>
    </ConfigProvider>
  );
}
