// 审计日志: the latest audit entries.
import { Button, Table } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { fmtDateTime } from '../common/dates';
import { WordTag } from '../common/WordTag';
import type { AuditEntry } from './types';
import { useList, type TabProps } from './useList';

export function AuditTab({ toast }: TabProps) {
  const { rows, loading, load } = useList<AuditEntry>('/api/admin/audit?limit=200', toast);

  const columns: ColumnsType<AuditEntry> = [
    { title: '时间', dataIndex: 'ts', width: 170, render: (t) => fmtDateTime(t) },
    { title: '动作', dataIndex: 'action', width: 160, render: (a) => <WordTag>{a}</WordTag> },
    { title: '对象', dataIndex: 'target', width: 220, ellipsis: true },
    {
      title: '明细',
      dataIndex: 'detail',
      ellipsis: true,
      render: (d) => <span style={{ fontSize: 12, color: '#666' }}>{String(d ?? '').slice(0, 120)}</span>,
    },
  ];

  return (
    <div>
      <Button size="small" style={{ marginBottom: 8 }} onClick={() => void load()}>
        刷新
      </Button>
      <Table<AuditEntry> rowKey="id" size="small" loading={loading} columns={columns} dataSource={rows} pagination={{ pageSize: 15 }} />
    </div>
  );
}
