import { Tabs, message } from 'antd';
import { AuditTab } from './AuditTab';
import { DevicesTab } from './DevicesTab';
import { PolicyTab } from './PolicyTab';
import { SessionsTab } from './SessionsTab';

// Tabs mount on first view and stay mounted, so each loads once when first shown.
export default function AdminPage() {
  const [toast, holder] = message.useMessage();
  return (
    <div style={{ background: '#fff', padding: '4px 16px 16px', borderRadius: 4 }}>
      {holder}
      <Tabs
        defaultActiveKey="devices"
        items={[
          { key: 'devices', label: '设备审批', children: <DevicesTab toast={toast} /> },
          { key: 'sessions', label: '会话', children: <SessionsTab toast={toast} /> },
          { key: 'audit', label: '审计日志', children: <AuditTab toast={toast} /> },
          { key: 'policy', label: '安全策略', children: <PolicyTab toast={toast} /> },
        ]}
      />
    </div>
  );
}
