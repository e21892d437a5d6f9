// Chinese texts for the widget kit (date pickers, pagers, dialogs) and dates.
// The ESM build: the package's top-level locale files are CommonJS and would
// bring a second copy of the picker and pager texts beside the ones antd imports.
import zhCN from 'antd/es/locale/zh_CN';
import dayjs from 'dayjs';
import 'dayjs/locale/zh-cn';

dayjs.locale('zh-cn');

export const LOCALE = zhCN;
