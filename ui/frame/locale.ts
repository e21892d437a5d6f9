// Chinese texts for the widget kit (date pickers, pagers, dialogs) and dates.
import zhCN from 'antd/locale/zh_CN';
import dayjs from 'dayjs';
import 'dayjs/locale/zh-cn';

dayjs.locale('zh-cn');

export const LOCALE = zhCN;
