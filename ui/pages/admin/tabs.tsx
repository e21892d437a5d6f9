import { useCallback, useEffect, useState } from 'react';
import { Button, Card, Col, Form, Input, InputNumber, Row, Select, Space, Switch, Table, Tag } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import type { MessageInstance } from 'antd/es/message/interface';
import { apiRequest, type ApiAnswer } from '../../api';
import { useLatest, useMounted } from '../hooks';
import { WordTag } from '../WordTag';
import { fmtDateTime } from '../jobs/time';
import {
  POLICY_FIELDS,
  RISK_ACTIONS,
  appliedCount,
  deviceActions,
  deviceStatusColor,
  policyChanges,
  policyFormValues,
  refusalText,
  type DeviceAction,
  type FormValues,
  type PolicyField,
} from './policy';

type TabProps = { toast: MessageInstance };

export type Device = {
  id: string;
  employee_code?: string;
  employee_name?: string;
  device_name?: string;
  tpm_backed?: boolean;
  status?: string;
  created_at?: string | number;
  last_seen_at?: string | number | null;
};
export type Session = {
  id: string;
  employee_name?: string;
  device_name?: string;
  created_at?: string | number;
  expires_at?: string | number;
  last_heartbeat?: string | number;
  revoked?: boolean;
};
export type AuditEntry = { id: string | number; ts?: string | number; action?: string; target?: string; detail?: string };

/** Loads a list once on mount; refusals toast their code, failures keep the rows. */
function useList<T>(path: string, toast: MessageInstance) {
  const [rows, setRows] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  const alive = useMounted();
  const toastRef = useLatest(toast);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      const ans = await apiRequest('GET', path);
      if (!alive.current) return;
      if (ans.ok === true) setRows(Array.isArray(ans.data) ? ans.data : []);
      else if (ans.code) toastRef.current.error(String(ans.code));
    } catch {
      // the table keeps its rows
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [path]);
  useEffect(() => {
    void load();
  }, [load]);
  return { rows, loading, load, alive };
}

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

// Form.Item hands value/checked and onChange to its direct child; pass them on.
function PolicyInputOf({ field, ...control }: { field: PolicyField; [prop: string]: unknown }) {
  if (field.input === 'number') {
    return <InputNumber style={{ width: '100%' }} min={field.min} max={field.max} step={field.step} {...control} />;
  }
  if (field.input === 'select') return <Select options={RISK_ACTIONS} {...control} />;
  if (field.input === 'switch') return <Switch {...control} />;
  return <Input {...control} />;
}

export function PolicyTab({ toast }: TabProps) {
  const [policy, setPolicy] = useState<Record<string, unknown> | null>(null);
  const [version, setVersion] = useState(0);
  const [saving, setSaving] = useState(false);
  const alive = useMounted();
  const toastRef = useLatest(toast);

  useEffect(() => {
    (async () => {
      try {
        const ans = await apiRequest('GET', '/api/admin/policy');
        if (!alive.current) return;
        if (ans.ok === true) {
          setPolicy(ans.policy && typeof ans.policy === 'object' ? ans.policy : {});
          setVersion((v) => v + 1);
        } else if (ans.code) {
          toastRef.current.error(String(ans.code));
        }
      } catch {
        // the form stays empty
      }
    })();
  }, [alive, toastRef]);

  const save = async (values: FormValues) => {
    setSaving(true);
    try {
      const ans = await apiRequest('POST', '/api/admin/policy', { changes: policyChanges(values) });
      if (!alive.current) return;
      if (ans.ok === true) toast.success(`已更新 ${appliedCount(ans.applied)} 项（已记审计）`);
      else toast.error(ans.code ? String(ans.code) : '保存失败');
    } catch {
      // nothing further for a failed call
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <Card size="small" title="安全策略（改动必留审计，普通管理员无法关闭关键项）">
      {/* Rebuilt for every policy read so the fields show the values last read. */}
      <Form<FormValues>
        key={version}
        layout="vertical"
        initialValues={policyFormValues(policy)}
        onFinish={(v) => void save(v)}
      >
        <Row gutter={16}>
          {POLICY_FIELDS.map((f) => (
            <Col key={f.key} span={f.wide ? 24 : 6}>
              <Form.Item name={f.key} label={f.label} valuePropName={f.input === 'switch' ? 'checked' : 'value'}>
                <PolicyInputOf field={f} />
              </Form.Item>
            </Col>
          ))}
        </Row>
        <Button type="primary" htmlType="submit" loading={saving}>
          保存策略
        </Button>
      </Form>
    </Card>
  );
}

