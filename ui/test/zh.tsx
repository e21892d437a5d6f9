// The root's locale and button settings, so a page renders the same on its own (tests).
import type { ReactNode } from 'react';
import { ConfigProvider } from 'antd';
import { LOCALE } from '../frame/locale';

export function ZhFrame(props: { children: ReactNode }) {
  return (
    <ConfigProvider locale={LOCALE} button={{ autoInsertSpace: false }}>
      {props.children}
    </ConfigProvider>
  );
}
