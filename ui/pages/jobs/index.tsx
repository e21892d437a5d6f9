import { useEffect, useState } from 'react';
import { Button, Card, Col, Form, Input, InputNumber, Row, Select, Table, Timeline, Typography, message } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { apiRequest } from '../../api';
import { useMounted } from '../common/hooks';
import { submitOnEnter } from '../common/divForm';
import { useLoad } from '../common/useLoad';
import { WordTag } from '../common/WordTag';
import { eventItems, isFinished, jobParams, parseObject, progressLine, progressPct, stateColor } from './logic';
import { fmtDateTime, fmtTimeOfDay } from '../common/dates';
import { SyncPanel } from './SyncPanel';

export { SyncPanel };

type Job = { id: string; kind?: string; engine?: string; state?: string; created_at?: number | string };
type Report = { id: string | number; kind?: string; path?: string; created_at?: number | string };
type JobDetail = {
  ok?: boolean;
  job?: { id?: string; state?: string; progress_json?: string };
  events?: { type?: string; payload?: string }[];
};

const KINDS = [
  { value: 'deep', label: '单域名深采' },
  { value: 'rpc', label: 'RPC 采集' },
  { value: 'batch', label: '域名批量' },
  { value: 'screener', label: 'AR 筛选' },
  { value: 'adheart', label: 'AdHeart' },
];
const ENGINES = ['gac2_single', 'gac2_batch', 'ar_screener', 'adheart'].map((e) => ({ value: e, label: e }));

const FOLLOW_MS = 2_000;

type QueueValues = { kind: string; engine: string; domain?: string; max?: number | null };

const reportColumns: ColumnsType<Report> = [
  { title: '类型', dataIndex: 'kind', width: 78 },
  {
    title: '路径',
    dataIndex: 'path',
    ellipsis: true,
    render: (p) => <span style={{ fontSize: 12 }}>{p}</span>,
  },
  { title: '时间', dataIndex: 'created_at', width: 120, render: (t) => fmtTimeOfDay(t) },
];

export default function JobsPage() {
  const [jobs, setJobs] = useState<Job[]>([]);
  const [reports, setReports] = useState<Report[]>([]);
  const [followed, setFollowed] = useState<string | null>(null);
  const [detail, setDetail] = useState<JobDetail | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [toast, holder] = message.useMessage();
  const [form] = Form.useForm<QueueValues>();
  const alive = useMounted();

  // Failing list requests leave the lists as they are.
  const { reload: loadJobs } = useLoad(async (get) => {
    const ans = await get('/api/jobs');
    if (ans.ok) setJobs(Array.isArray(ans.data) ? ans.data : []);
  }, []);
  const { reload: loadReports } = useLoad(async (get) => {
    const ans = await get('/api/reports');
    if (ans.ok) setReports(Array.isArray(ans.data) ? ans.data : []);
  }, []);

  // One poller per followed job; its answers count only while it is current.
  // A tick that finds the last request still out skips, so a slow server
  // cannot hand back an older progress after a newer one.
  useEffect(() => {
    if (!followed) return;
    let current = true;
    let asking = false;
    const poll = async () => {
      if (asking) return;
      asking = true;
      try {
        const ans = (await apiRequest('GET', `/api/jobs/${encodeURIComponent(followed)}`)) as JobDetail;
        if (!current || !ans.ok) return;
        setDetail(ans);
        if (isFinished(ans.job?.state)) {
          loadJobs();
          loadReports();
        }
      } catch {
        // the next tick tries again
      } finally {
        asking = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), FOLLOW_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [followed, loadJobs, loadReports]);

  const follow = (id: string) => {
    if (id === followed) return;
    setDetail(null);
    setFollowed(id);
  };

  const submit = async (v: QueueValues) => {
    setSubmitting(true);
    try {
      const ans = await apiRequest('POST', '/api/jobs', {
        kind: v.kind,
        engine: v.engine,
        params: jobParams(v.domain, v.max),
      });
      if (!alive.current) return;
      if (ans.ok) {
        toast.success(`任务已入队 ${ans.jobId}`);
        loadJobs();
        if (ans.jobId !== undefined && ans.jobId !== null) follow(String(ans.jobId));
      } else {
        toast.error(ans.code || '创建失败');
      }
    } catch {
      // a failed submission says nothing; the frame deals with a lost session
    } finally {
      if (alive.current) setSubmitting(false);
    }
  };

  const jobColumns: ColumnsType<Job> = [
    {
      title: '任务',
      dataIndex: 'id',
      width: 200,
      render: (id) => <Typography.Text code>{String(id ?? '').slice(0, 20)}</Typography.Text>,
    },
    { title: '类型', dataIndex: 'kind', width: 90, render: (k) => <WordTag>{k}</WordTag> },
    { title: '引擎', dataIndex: 'engine', width: 130 },
    { title: '状态', dataIndex: 'state', width: 100, render: (s) => <WordTag color={stateColor(s)}>{s}</WordTag> },
    { title: '创建', dataIndex: 'created_at', width: 170, render: (t) => fmtDateTime(t) },
    {
      key: 'follow',
      width: 80,
      render: (_, job) => (
        <Button size="small" onClick={() => follow(String(job.id))}>
          看进度
        </Button>
      ),
    },
  ];

  const progress = parseObject(detail?.job?.progress_json);
  const state = detail?.job?.state;

  return (
    <div>
      {holder}
      <SyncPanel />
      <Row gutter={16}>
        <Col span={15}>
          <Card size="small" title="发起采集任务" style={{ marginBottom: 16 }}>
            {/* A div, not a <form> (see divForm). */}
            <Form<QueueValues>
              form={form}
              component="div"
              layout="inline"
              initialValues={{ kind: 'deep', engine: 'gac2_single' }}
              onFinish={(v) => void submit(v)}
              onKeyDown={submitOnEnter(() => form.submit())}
              style={{ rowGap: 8 }}
            >
              <Form.Item label="类型" name="kind">
                <Select style={{ width: 120 }} options={KINDS} />
              </Form.Item>
              <Form.Item label="引擎" name="engine">
                <Select style={{ width: 150 }} options={ENGINES} />
              </Form.Item>
              <Form.Item label="域名" name="domain">
                <Input style={{ width: 180 }} placeholder="例如 example.com" />
              </Form.Item>
              <Form.Item label="上限" name="max">
                <InputNumber min={1} placeholder="200" />
              </Form.Item>
              <Form.Item>
                <Button type="primary" loading={submitting} onClick={() => form.submit()}>
                  入队
                </Button>
              </Form.Item>
            </Form>
          </Card>
          <Table<Job> rowKey="id" size="small" columns={jobColumns} dataSource={jobs} pagination={{ pageSize: 12 }} />
        </Col>
        <Col span={9}>
          <Card
            size="small"
            title="任务进度"
            extra={state ? <WordTag color={stateColor(state)}>{state}</WordTag> : null}
            style={{ marginBottom: 16 }}
          >
            {!followed ? (
              <Typography.Text type="secondary">左侧点「看进度」</Typography.Text>
            ) : (
              <div>
                <div data-testid="progress-line" style={{ marginBottom: 8 }}>
                  {progressLine(progress)}
                </div>
                <div style={{ height: 6, background: '#eee', borderRadius: 3, overflow: 'hidden', marginBottom: 12 }}>
                  <div
                    data-testid="progress-fill"
                    style={{ height: '100%', width: `${progressPct(progress)}%`, background: '#3b82f6' }}
                  />
                </div>
                <Timeline
                  items={eventItems(detail?.events).map((ev, i) => ({
                    key: i,
                    color: ev.color,
                    content: <span style={{ fontSize: 12 }}>{ev.text}</span>,
                  }))}
                />
              </div>
            )}
          </Card>
          <Card size="small" title={`产物 / 报告（${reports.length}）`}>
            <Table<Report>
              rowKey="id"
              size="small"
              columns={reportColumns}
              dataSource={reports}
              pagination={{ pageSize: 6 }}
            />
          </Card>
        </Col>
      </Row>
    </div>
  );
}

