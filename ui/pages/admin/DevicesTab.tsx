// 设备审批: approve, revoke and restore devices.
import { Button, Space, Table, Tag } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { apiRequest, type ApiAnswer } from '../../api';
import { fmtDateTime } from '../common/dates';
import { WordTag } from '../common/WordTag';
import { deviceActions, deviceStatusColor, refusalText, type DeviceAction } from './policy';
import type { Device } from './types';
import { useList, type TabProps } from './useList';

const ACTION_LABEL: Record<DeviceAction, string> = { approve: '批准', revoke: '撤销', restore: '恢复' };
const ACTION_DONE: Record<DeviceAction, string> = { approve: '已批准', revoke: '已撤销', restore: '已恢复' };

export function DevicesTab({ toast }: TabProps) {
  const { rows, loading, load, alive } = useList<Device>('/api/admin/devices', toast);

  const act = async (d: Device, action: DeviceAction) => {
    let ans: ApiAnswer;
    try {
      ans = await apiRequest('POST', `/api/admin/device/${action}`, { deviceId: d.id });
    } catch {
      return;
    }
    if (!alive.current) return;
    if (ans.ok === true) {
      toast.success(ACTION_DONE[action]);
      void load();
    } else {
      toast.error(refusalText(ans, '失败'));
    }
  };

  const columns: ColumnsType<Device> = [
    { title: '员工', key: 'employee', render: (_, d) => `${d.employee_name ?? ''} (${d.employee_code ?? ''})` },
    { title: '设备', dataIndex: 'device_name' },
    { title: 'TPM', dataIndex: 'tpm_backed', render: (t) => (t === true ? <Tag color="green">是</Tag> : <Tag>否</Tag>) },
    { title: '状态', dataIndex: 'status', render: (s) => <WordTag color={deviceStatusColor(s)}>{s}</WordTag> },
    { title: '注册', dataIndex: 'created_at', render: (t) => fmtDateTime(t) },
    { title: '最后在线', dataIndex: 'last_seen_at', render: (t) => fmtDateTime(t) },
    {
      title: '操作',
      key: 'actions',
      render: (_, d) => (
        <Space size={4}>
          {deviceActions(d.status).map((a) => (
            <Button
              key={a}
              size="small"
              type={a === 'revoke' ? 'default' : 'primary'}
              danger={a === 'revoke'}
              onClick={() => void act(d, a)}
            >
              {ACTION_LABEL[a]}
            </Button>
          ))}
        </Space>
      ),
    },
  ];

  return (
    <Table<Device> rowKey="id" size="small" loading={loading} columns={columns} dataSource={rows} pagination={{ pageSize: 10 }} />
  );
}
