// Chinese texts for the widget kit inside our pages (date pickers, pagers,
// dialogs), and button labels exactly as written.
import type { ReactNode } from 'react';
import { ConfigProvider } from 'antd';
import zhCN from 'antd/locale/zh_CN';
import dayjs from 'dayjs';
import 'dayjs/locale/zh-cn';

dayjs.locale('zh-cn');

export function ZhFrame(props: { children: ReactNode }) {
  return (
    <ConfigProvider locale={zhCN} button={{ autoInsertSpace: false }}>
      {props.children}
    </ConfigProvider>
  );
}
