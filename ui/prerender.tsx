// Build time, in Node: the signed-out screen rendered to markup, with the
// widget kit's styles for it. The page opens painted from this copy, before
// any script has run; main.tsx then takes it over (hydrates) instead of
// rendering it again. The screen is drawn from plain elements with the kit's
// classes; its styles come from the kit's own rendering of the same screen in
// every state (frame/SignInKitView.tsx), cut to what the screen can use.
import { renderToString } from 'react-dom/server';
import { createCache, extractStyle, StyleProvider } from '@ant-design/cssinjs';
import {
  Alert, App, Badge, Button, Card, Checkbox, Col, ConfigProvider, DatePicker, Descriptions, Dropdown, Empty, FloatButton, Form,
  Input, InputNumber, Menu, message, Modal, Pagination, Popover, Progress, Row, Select, Skeleton, Space, Spin,
  Statistic, Switch, Table, Tabs, Tag, Timeline, Tooltip, Typography,
} from 'antd';
import { AppRoot } from './frame/AppRoot';
import { BUTTON } from './frame/kitButton';
import { SIGNED_IN_TOKENS } from './frame/kitStyles';
import { LOCALE } from './frame/locale';
import { MainLayout } from './frame/MainLayout';
import { MENU } from './frame/menu';
import { KitSignedOutPage, type KitViewProps } from './frame/SignInKitView';
import { SIGN_IN_STATES, WAVE_CLASSES, type SignInState } from './session/signInStates';
import { PlainApp } from './session/plainKit';
import { LossBanner, SignInView } from './session/signInView';
import { pageUse, usedStyles } from '../scripts/used-styles';

const noop = () => {};

/** The sign-in screen in a state, as the widget kit drew it. */
export function kitSignedOutPage(state: SignInState) {
  const view: KitViewProps = {
    base: 'http://127.0.0.1:8710',
    code: '',
    deviceName: 'this-pc',
    busy: state.busy,
    status: state.status,
    deviceId: state.deviceId,
    setBase: noop,
    setCode: noop,
    setDeviceName: noop,
    testConnection: noop,
    register: noop,
    login: noop,
  };
  return <KitSignedOutPage reason={state.reason} view={view} />;
}

/**
 * The widget kit's styles for the sign-in screen in any of its states, as
 * <style> elements: all of them, and cut to what the screen can use.
 */
export function signInStyles(): { all: string; used: string } {
  const cache = createCache();
  const markups = SIGN_IN_STATES.map((state) => renderToString(<StyleProvider cache={cache}>{kitSignedOutPage(state)}</StyleProvider>));
  // The kit's record of which styles the page holds: the kit never takes the
  // screen over, and a kit loaded later must write its styles whole.
  const all = extractStyle(cache).replace(/<style data-ant-cssinjs-cache-path[^>]*>[^<]*<\/style>/, '');
  const elements = [...all.matchAll(/(<style[^>]*>)([^<]*)<\/style>/g)];
  const cut = usedStyles(
    elements.map((m) => m[2]),
    pageUse(markups, WAVE_CLASSES),
  );
  const used = elements.map((m, i) => (cut[i] ? `${m[1]}${cut[i]}</style>` : '')).join('');
  return { all, used };
}

/**
 * The states in which the plain sign-in screen the program draws differs
 * from the kit's drawing of it (the build fails on any): a kit upgrade that
 * renders otherwise, or a theme whose hash class is no longer the one the
 * plain screen carries.
 */
export function plainScreenMismatches(): string[] {
  return SIGN_IN_STATES.filter((state) => {
    const view = kitSignedOutPage(state).props.view as KitViewProps;
    const plain = renderToString(
      <PlainApp>
        <LossBanner reason={state.reason} />
        <SignInView {...view} />
      </PlainApp>,
    );
    return plain !== renderToString(kitSignedOutPage(state));
  }).map((s) => s.name);
}

export function prerender(): { markup: string; styles: string } {
  const markup = renderToString(<AppRoot />);
  return { markup, styles: signInStyles().used };
}

// One of every widget the signed-in pages may show, popups and dialogs as
// their panels, so that each widget's styles are written once.
function EveryWidget() {
  const items = [{ key: 'a', label: 'a', children: 'a' }];
  const entries = [{ key: 'a', label: 'a' }, { key: 'b', label: 'b', disabled: true, children: [{ key: 'c', label: 'c' }] }];
  return (
    <>
      <Alert title="a" type="error" showIcon />
      <Badge count={1} />
      <Badge status="success" text="a" />
      <Button type="primary">a</Button>
      <Card title="a" size="small">a</Card>
      <Checkbox>a</Checkbox>
      <DatePicker />
      <DatePicker._InternalPanelDoNotUseOrYouWillBeFired />
      <Descriptions items={items} bordered />
      <Dropdown menu={{ items: entries }}>
        <span>a</span>
      </Dropdown>
      <Empty />
      <FloatButton />
      <FloatButton.BackTop visibilityHeight={0} />
      <Form>
        <Form.Item label="a" help="a" validateStatus="error">
          <Input />
        </Form.Item>
      </Form>
      <Row>
        <Col span={12}>a</Col>
      </Row>
      <Input />
      <Input.Search allowClear />
      <InputNumber />
      <Menu mode="horizontal" theme="dark" items={entries} />
      <Menu mode="vertical" items={entries} />
      <message._InternalPanelDoNotUseOrYouWillBeFired content="a" type="success" />
      <Modal title="a">a</Modal>
      <Modal._InternalPanelDoNotUseOrYouWillBeFired title="a" />
      <Modal._InternalPanelDoNotUseOrYouWillBeFired type="confirm" title="a" />
      <Pagination total={100} showSizeChanger showQuickJumper />
      <Popover title="a" content="a">
        <span>a</span>
      </Popover>
      <Popover._InternalPanelDoNotUseOrYouWillBeFired title="a" content="a" />
      <Progress percent={50} />
      <Select options={[{ value: 'a' }]} />
      <Select mode="multiple" options={[{ value: 'a' }]} />
      <Select._InternalPanelDoNotUseOrYouWillBeFired />
      <Skeleton active />
      <Space.Compact>
        <Input />
      </Space.Compact>
      <Space>a</Space>
      <Spin />
      <Statistic value={1} />
      <Switch />
      <Table columns={[{ title: 'a', dataIndex: 'a', sorter: true, filters: [] }]} dataSource={[]} rowSelection={{}} />
      <Tabs items={items} />
      <Tag color="blue">a</Tag>
      <Tag color="success">a</Tag>
      <Timeline items={[{ key: 'a', title: 'a', content: 'a' }]} />
      <Tooltip title="a">
        <span>a</span>
      </Tooltip>
      <Tooltip._InternalPanelDoNotUseOrYouWillBeFired title="a" />
      <Typography.Text>a</Typography.Text>
      <Typography.Link>a</Typography.Link>
    </>
  );
}

/**
 * The widget kit's styles for the signed-in layout: every widget and every
 * page's first render. The page carries them from the start, so signed in
 * the kit computes no styles at run time.
 */
export function signedInStyles(): string {
  return extractStyle(signedInCache(), { types: ['style'], plain: true }).replace(/\.data-ant-cssinjs-cache-path\{content:"[^"]*";\}$/, '');
}

function signedInCache() {
  const cache = createCache();
  renderToString(
    <StyleProvider cache={cache}>
      <ConfigProvider locale={LOCALE} button={BUTTON} theme={{ token: SIGNED_IN_TOKENS }}>
        <App>
          <EveryWidget />
          {MENU.map((m) => (
            <MainLayout key={m.key} pageKey={m.key} onSelect={() => {}} onLogout={() => {}} />
          ))}
        </App>
      </ConfigProvider>
    </StyleProvider>,
  );
  return cache;
}

/** Which widget styles the signed-in styles hold (component, class prefix). */
export function signedInStyleKeys(): Set<string> {
  return styleKeys(signedInCache());
}

export function styleKeys(cache: ReturnType<typeof createCache>): Set<string> {
  const keys = [...(cache as unknown as { cache: Map<string, unknown> }).cache.keys()];
  return new Set(keys.filter((k) => k.startsWith('style%')).map((k) => k.split('%').slice(1, 3).join(' ')));
}
