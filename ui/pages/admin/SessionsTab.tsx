// 会话: the open sessions, and kicking one.
import { Button, Table, Tag } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { apiRequest, type ApiAnswer } from '../../api';
import { fmtDateTime } from '../common/dates';
import type { Session } from './types';
import { useList, type TabProps } from './useList';

export function SessionsTab({ toast }: TabProps) {
  const { rows, loading, load, alive } = useList<Session>('/api/admin/sessions', toast);

  const kick = async (s: Session) => {
    let ans: ApiAnswer;
    try {
      ans = await apiRequest('POST', '/api/admin/kick', { sessionId: s.id });
    } catch {
      return;
    }
    if (!alive.current) return;
    if (ans.ok === true) {
      toast.success('已踢下线');
      void load();
    } else {
      toast.error(ans.code ? String(ans.code) : '踢下线失败');
    }
  };

  const columns: ColumnsType<Session> = [
    { title: '员工', dataIndex: 'employee_name' },
    { title: '设备', dataIndex: 'device_name' },
    { title: '建立', dataIndex: 'created_at', render: (t) => fmtDateTime(t) },
    { title: '到期', dataIndex: 'expires_at', render: (t) => fmtDateTime(t) },
    { title: '心跳', dataIndex: 'last_heartbeat', render: (t) => fmtDateTime(t) },
    {
      title: '状态',
      dataIndex: 'revoked',
      render: (r) => (r ? <Tag color="red">已撤销</Tag> : <Tag color="green">有效</Tag>),
    },
    {
      title: '操作',
      key: 'actions',
      render: (_, s) =>
        s.revoked ? null : (
          <Button size="small" danger onClick={() => void kick(s)}>
            踢下线
          </Button>
        ),
    },
  ];

  return (
    <Table<Session> rowKey="id" size="small" loading={loading} columns={columns} dataSource={rows} pagination={{ pageSize: 10 }} />
  );
}
