// 安全策略: the access policy form.
import { useState } from 'react';
import { Button, Card, Col, Form, Input, InputNumber, Row, Select, Switch } from 'antd';
import { apiRequest } from '../../api';
import { useLatest, useMounted } from '../common/hooks';
import { submitOnEnter } from '../common/divForm';
import { useLoad } from '../common/useLoad';
import { POLICY_FIELDS, RISK_ACTIONS, appliedCount, policyChanges, policyFormValues, type FormValues, type PolicyField } from './policy';
import type { TabProps } from './useList';

// Form.Item hands value/checked and onChange to its direct child; pass them on.
function PolicyInputOf({ field, ...control }: { field: PolicyField; [prop: string]: unknown }) {
  if (field.input === 'number') {
    return <InputNumber style={{ width: '100%' }} min={field.min} max={field.max} step={field.step} {...control} />;
  }
  if (field.input === 'select') return <Select options={RISK_ACTIONS} {...control} />;
  if (field.input === 'switch') return <Switch {...control} />;
  return <Input {...control} />;
}

// A div, not a <form> (see divForm): 0.7 to 0.9 MiB a visit stayed in
// WebKitGTK's web process with the fields in a <form>.
function PolicyForm({ policy, saving, onSave }: { policy: Record<string, unknown> | null; saving: boolean; onSave: (v: FormValues) => void }) {
  const [form] = Form.useForm<FormValues>();
  return (
    <Form<FormValues>
      form={form}
      component="div"
      layout="vertical"
      initialValues={policyFormValues(policy)}
      onFinish={onSave}
      onKeyDown={submitOnEnter(() => form.submit())}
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
      <Button type="primary" loading={saving} onClick={() => form.submit()}>
        保存策略
      </Button>
    </Form>
  );
}

export function PolicyTab({ toast }: TabProps) {
  const [policy, setPolicy] = useState<Record<string, unknown> | null>(null);
  const [version, setVersion] = useState(0);
  const [saving, setSaving] = useState(false);
  const alive = useMounted();
  const toastRef = useLatest(toast);

  useLoad(async (get) => {
    const ans = await get('/api/admin/policy');
    if (ans.ok === true) {
      setPolicy(ans.policy && typeof ans.policy === 'object' ? ans.policy : {});
      setVersion((v) => v + 1);
    } else if (ans.code) {
      toastRef.current.error(String(ans.code));
    }
  }, []);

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
      <PolicyForm key={version} policy={policy} saving={saving} onSave={(v) => void save(v)} />
    </Card>
  );
}
