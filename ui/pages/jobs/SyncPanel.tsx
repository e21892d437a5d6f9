import { useEffect, useRef, useState } from 'react';
import { Alert, Button, Card, Space, Table, Tooltip, Typography, message } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { apiRequest, toError } from '../../api';
import { useMounted } from '../common/hooks';
import { useLoad } from '../common/useLoad';
import { WordTag } from '../common/WordTag';
import { lastRunAt, runDuration, stateColor } from './logic';
import { fmtDateTime } from '../common/dates';

export type SyncRun = {
  id: string | number;
  source?: string;
  status?: string;
  started_at?: number;
  ended_at?: number | null;
  new_rows?: number;
  total_rows?: number;
  error?: string | null;
  log_path?: string | null;
};

const REFRESH_MS = 15_000;
const AFTER_START_MS = 3_000;

const columns: ColumnsType<SyncRun> = [
  {
    title: '源',
    dataIndex: 'source',
    width: 90,
    render: (s) => <WordTag color={s === 'adheart' ? 'volcano' : 'blue'}>{s}</WordTag>,
  },
  // Wide enough for "succeeded" in one piece.
  { title: '状态', dataIndex: 'status', width: 110, render: (s) => <WordTag color={stateColor(s)}>{s}</WordTag> },
  { title: '开始', dataIndex: 'started_at', width: 160, render: (t) => fmtDateTime(t) },
  { title: '耗时', key: 'took', width: 90, render: (_, r) => runDuration(r.started_at, r.ended_at) },
  {
    title: '新增',
    dataIndex: 'new_rows',
    width: 90,
    render: (n) =>
      Number(n) > 0 ? <b style={{ color: '#16a34a' }}>+{n}</b> : n,
  },
  { title: '库内合计', dataIndex: 'total_rows', width: 110 },
  {
    title: '错误',
    dataIndex: 'error',
    ellipsis: true,
    render: (e) =>
      e ? (
        <Typography.Text type="danger" style={{ fontSize: 12 }} ellipsis={{ tooltip: e }}>
          {e}
        </Typography.Text>
      ) : (
        '-'
      ),
  },
  {
    title: '日志',
    dataIndex: 'log_path',
    width: 70,
    render: (p) =>
      p ? (
        <Tooltip title={p}>
          <Typography.Text type="secondary">查看</Typography.Text>
        </Tooltip>
      ) : (
        '-'
      ),
  },
];

type Start = { label: string; sources: string; skipCollect: boolean; primary?: boolean };

const STARTS: Start[] = [
  { label: '立即采集 + 入库', sources: 'adheart,gads', skipCollect: false, primary: true },
  { label: '只入库（补导昨天的报告）', sources: 'adheart,gads', skipCollect: true },
  { label: '只跑 adheart', sources: 'adheart', skipCollect: false },
  { label: '只跑 gads', sources: 'gads', skipCollect: false },
];

export function SyncPanel() {
  const [runs, setRuns] = useState<SyncRun[]>([]);
  const [starting, setStarting] = useState(false);
  const [toast, holder] = message.useMessage();
  const alive = useMounted();
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>());

  // Failures leave the rows; a lost session is the frame's business.
  const { reload: load } = useLoad(async (get) => {
    const ans = await get('/api/sync/runs?limit=20');
    if (ans.ok) setRuns(Array.isArray(ans.data) ? ans.data : []);
  }, []);

  useEffect(() => {
    const timer = setInterval(load, REFRESH_MS);
    const timeouts = pending.current;
    return () => {
      clearInterval(timer);
      timeouts.forEach(clearTimeout);
      timeouts.clear();
    };
  }, [load]);

  const start = async (s: Start) => {
    setStarting(true);
    try {
      const ans = await apiRequest('POST', '/api/sync/run', { sources: s.sources, skipCollect: s.skipCollect });
      if (!alive.current) return;
      if (ans.ok) toast.success(`已启动（pid ${ans.pid}），日志在 logs/daily-*.log`);
      else toast.error(ans.code || '启动失败（需要管理员）');
    } catch (e) {
      if (alive.current) toast.error(toError(e).message || '启动失败');
    } finally {
      if (alive.current) {
        setStarting(false);
        const t = setTimeout(() => {
          pending.current.delete(t);
          load();
        }, AFTER_START_MS);
        pending.current.add(t);
      }
    }
  };

  return (
    <Card
      size="small"
      title="每日同步（自动采集 → 入库）"
      extra={
        <Button size="small" onClick={load}>
          刷新
        </Button>
      }
      style={{ marginBottom: 16 }}
    >
      {holder}
      <Alert
        type="info"
        style={{ marginBottom: 12 }}
        title={
          <span>
            adheart 上次：{fmtDateTime(lastRunAt(runs, 'adheart'), '从未')}　|　gads 上次：
            {fmtDateTime(lastRunAt(runs, 'gads'), '从未')}　| 自动跑：管理员 PowerShell 执行{' '}
            <Typography.Text code>.\install-daily-task.ps1 -At 06:00</Typography.Text> 注册计划任务
          </span>
        }
      />
      <Space wrap style={{ marginBottom: 12 }}>
        {STARTS.map((s) => (
          <Button
            key={s.label}
            size="small"
            type={s.primary ? 'primary' : 'default'}
            loading={starting}
            onClick={() => {
              if (!starting) void start(s);
            }}
          >
            {s.label}
          </Button>
        ))}
      </Space>
      <Table<SyncRun> rowKey="id" size="small" columns={columns} dataSource={runs} pagination={{ pageSize: 6 }} />
    </Card>
  );
}

export default SyncPanel;
