import { useState } from 'react';
import { Button, Card, Col, Row, Statistic, Typography } from 'antd';
import type { ApiAnswer } from '../../api';
import { useLoad } from '../common/useLoad';
import { fmtTimeOfDay } from '../common/dates';
import { problemOf, shown, tpmText } from './logic';

const STATS: [string, string][] = [
  ['广告', 'ads'],
  ['域名', 'domains'],
  ['AR 主体', 'advertisers'],
  ['AR-域名', 'links'],
  ['任务', 'jobs'],
  ['待审批设备', 'devicesPending'],
];

export default function OverviewPage() {
  const [me, setMe] = useState<ApiAnswer | null>(null);
  const [stats, setStats] = useState<ApiAnswer | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  // A failure ends the session and stops here; refusals are listed as problems.
  const { loading, reload } = useLoad(async (get) => {
    const found: string[] = [];
    for (const [path, fallback, keep] of [
      ['/api/me', 'E_ME', setMe],
      ['/api/stats', 'E_STATS', setStats],
    ] as const) {
      const ans = await get(path, fallback);
      if (ans.ok) keep(ans);
      else found.push(problemOf(path, ans));
    }
    setProblems(found);
  }, []);

  const wm = me?.watermark ?? {};

  return (
    <div>
      {problems.length > 0 ? (
        <Card size="small" style={{ borderColor: '#ff4d4f', marginBottom: 16 }}>
          <Typography.Text strong style={{ color: '#cf1322' }}>
            有接口没取到数据：
          </Typography.Text>
          <span>{problems.join('　|　')}</span>
          <Button size="small" style={{ marginLeft: 12 }} onClick={reload}>
            重试
          </Button>
        </Card>
      ) : null}
      <Row gutter={[16, 16]} style={{ marginBottom: 16 }}>
        {STATS.map(([title, key]) => (
          <Col key={key} span={4}>
            <Card size="small">
              <Statistic title={title} value={shown(stats?.[key])} loading={loading} />
            </Card>
          </Col>
        ))}
      </Row>
      <Row gutter={[16, 16]} style={{ marginBottom: 16 }}>
        <Col span={6}>
          <Card size="small">
            <Statistic title="当前员工" value={shown(me?.employee?.code)} />
          </Card>
        </Col>
        <Col span={6}>
          <Card size="small">
            <Statistic title="当前设备" value={shown(me?.device?.name)} />
          </Card>
        </Col>
        <Col span={6}>
          <Card size="small">
            <Statistic title="TPM 保护" value={tpmText(me)} />
          </Card>
        </Col>
        <Col span={6}>
          <Card size="small">
            <Statistic title="会话到期" value={fmtTimeOfDay(me?.session?.expiresAt)} />
          </Card>
        </Col>
      </Row>
      <Card size="small" title="水印（服务端下发文案，前端只负责渲染）">
        <Typography.Text type="secondary">
          {wm.text || '（未取到水印策略）'} · 透明度 {wm.opacity ?? 0.08}
        </Typography.Text>
      </Card>
    </div>
  );
}
