import { useMemo, useState } from 'react';
import { Alert, Button, Card, Descriptions, Form, Input, InputNumber, Space, Switch, Tag, Tooltip, Typography, message } from 'antd';
import { apiRequest, toError } from '../../api';
import { useMounted } from '../common/hooks';
import { useLoad } from '../common/useLoad';
import { sectionFields, type Section, type SettingField } from './fields';
import { asText, changedKeys, changesOf, effectiveEntries, numberShown, numberWritten, switchWritten, type Values } from './logic';

function FieldEditor({ field, value, onChange }: { field: SettingField; value: unknown; onChange: (text: string) => void }) {
  if (field.editor === 'switch') {
    return <Switch aria-label={field.label} checked={asText(value) === '1'} onChange={(on) => onChange(switchWritten(on))} />;
  }
  if (field.editor === 'number') {
    return (
      <InputNumber<number>
        aria-label={field.label}
        style={{ width: 160 }}
        min={0}
        value={numberShown(value)}
        onChange={(n) => onChange(numberWritten(n))}
      />
    );
  }
  return (
    <Input
      aria-label={field.label}
      style={{ width: 240 }}
      placeholder={field.placeholder}
      value={asText(value)}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

function SectionCard({
  title,
  section,
  edited,
  onEdit,
}: {
  title: string;
  section: Section;
  edited: Values;
  onEdit: (key: string, text: string) => void;
}) {
  return (
    <Card size="small" title={title}>
      {/* A div, not a <form>: nothing here is submitted (saving is the page's
          button), and in WebKitGTK each visit to these sections as <form>s
          left about 0.3 MiB behind in the web process, as divs next to none. */}
      <Form component="div" size="small" layout="horizontal" labelCol={{ span: 8 }} wrapperCol={{ span: 16 }}>
        {sectionFields(section).map((f) => (
          <Form.Item
            key={f.key}
            label={
              <Tooltip title={f.tooltip}>
                <span>{f.label}</span>
              </Tooltip>
            }
            style={{ marginBottom: 10 }}
          >
            <FieldEditor field={f} value={edited[f.key]} onChange={(t) => onEdit(f.key, t)} />
          </Form.Item>
        ))}
      </Form>
    </Card>
  );
}

export default function SettingsPage() {
  const [saved, setSaved] = useState<Values>({});
  const [edited, setEdited] = useState<Values>({});
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [toast, holder] = message.useMessage();
  const alive = useMounted();

  const { loading, reload } = useLoad(async (get) => {
    const ans = await get('/api/admin/policy', 'E_POLICY');
    if (ans.ok) {
      const policy: Values = ans.policy && typeof ans.policy === 'object' ? ans.policy : {};
      setSaved(policy);
      setEdited(policy);
      setError('');
    } else {
      setError(ans.code === 'E_NOT_ADMIN' ? '需要管理员账号（ADMIN-001）' : ans.code || '读取失败');
    }
  }, []);

  const changed = useMemo(() => new Set(changedKeys(saved, edited)), [saved, edited]);
  const n = changed.size;

  const edit = (key: string, text: string) => setEdited((prev) => ({ ...prev, [key]: text }));

  const save = async () => {
    const changes = changesOf(saved, edited);
    const count = Object.keys(changes).length;
    if (count === 0) {
      toast.info('没有改动');
      return;
    }
    setSaving(true);
    try {
      const ans = await apiRequest('POST', '/api/admin/policy', { changes });
      if (!alive.current) return;
      if (ans.ok) {
        toast.success(`已保存 ${count} 项`);
        setSaved((prev) => ({ ...prev, ...changes }));
      } else {
        toast.error(ans.code === 'E_NOT_ADMIN' ? '需要管理员账号' : ans.code || '保存失败');
      }
    } catch (e) {
      if (alive.current) toast.error(toError(e).message || '保存失败');
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <div>
      {holder}
      <Alert
        type="info"
        showIcon
        style={{ marginBottom: 12 }}
        title="改完点「保存配置」，下一次 daily.mjs 运行就会按新配置执行"
        description="采集时间（collect_time）改完还需要同步改 Windows 计划任务 vantor-daily-sync 的触发时间，否则触发时间还是老的。"
      />
      {error ? <Alert type="error" showIcon style={{ marginBottom: 12 }} title={error} /> : null}
      <div
        style={{
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fit, minmax(380px, 1fr))',
          gap: 16,
          marginBottom: 16,
          alignItems: 'start',
        }}
      >
        <SectionCard title="每日采集" section="collect" edited={edited} onEdit={edit} />
        <Space orientation="vertical" size={16} style={{ width: '100%' }}>
          <SectionCard title="数据保留" section="retention" edited={edited} onEdit={edit} />
          <SectionCard title="归档上云" section="archive" edited={edited} onEdit={edit} />
          <Typography.Text type="secondary" style={{ fontSize: 12 }}>
            归档用的 COS 密钥放在服务端目录下的 .secrets\cos.env 文件里，不在这里配。
          </Typography.Text>
        </Space>
      </div>
      <Card size="small" title="当前生效值" style={{ marginBottom: 16 }}>
        <Descriptions
          bordered
          size="small"
          column={2}
          items={effectiveEntries(edited).map(([key, text]) => ({
            key,
            label: key,
            children: (
              <Space size={4}>
                {text === '1' ? <Tag color="green">开</Tag> : text === '0' ? <Tag>关</Tag> : <span>{text}</span>}
                {changed.has(key) ? <Tag color="orange">已改</Tag> : null}
              </Space>
            ),
          }))}
        />
      </Card>
      <Space>
        <Button type="primary" disabled={n === 0} loading={saving} onClick={() => void save()}>
          保存配置{n > 0 ? `（${n} 项待保存）` : ''}
        </Button>
        <Button disabled={n === 0} onClick={() => setEdited(saved)}>
          撤销改动
        </Button>
        <Button loading={loading} onClick={reload}>
          重新读取
        </Button>
      </Space>
    </div>
  );
}
