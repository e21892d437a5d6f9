import { Button, Menu } from 'antd';
import { MENU, pageOf, type PageKey } from './menu';
import { UpdateNotice } from './UpdateNotice';

export function MainLayout(props: { pageKey: PageKey; onSelect: (key: PageKey) => void; onLogout: () => void }) {
  const Page = pageOf(props.pageKey);
  return (
    <div style={{ minHeight: '100vh', background: '#f5f5f5' }}>
      <header
        style={{
          position: 'sticky',
          top: 0,
          zIndex: 100,
          display: 'flex',
          alignItems: 'center',
          gap: 16,
          padding: '0 16px',
          // The widget kit's own header height, where the pages' sticky panels stick.
          height: 64,
          background: '#111827',
        }}
      >
        <div style={{ color: '#fff', fontWeight: 700, whiteSpace: 'nowrap' }}>vantor · 广告情报</div>
        <Menu
          mode="horizontal"
          theme="dark"
          selectedKeys={[props.pageKey]}
          items={MENU.map((m) => ({ key: m.key, label: m.label }))}
          onClick={(e) => props.onSelect(e.key as PageKey)}
          style={{ flex: 1, minWidth: 0, background: 'transparent', borderBottom: 'none', lineHeight: '64px' }}
        />
        <UpdateNotice />
        <Button size="small" onClick={props.onLogout}>
          退出
        </Button>
      </header>
      <main style={{ padding: 16, background: '#f5f5f5' }}>
        {/* key: switching pages drops the old page with its state and timers */}
        <Page key={props.pageKey} />
      </main>
    </div>
  );
}
