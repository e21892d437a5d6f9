import { useState } from 'react';
import { Button, Card, Col, Row, Statistic, Table, Tag, Tooltip, Typography } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { openLink } from '../../device';
import { useLoad } from '../common/useLoad';
import { fmtDateTime } from '../common/dates';
import { adheartUrl, largeNumber, opportunityColor, topVideoId, videoUrl } from './format';

type GadsTop = { gk: string; format?: string; video_id?: string; headline?: string; domain?: string; views?: number; ad_count?: number; domain_count?: number };
type AdheartTop = {
  product_key: string;
  title_orig?: string;
  title_zh?: string;
  domain?: string;
  opportunity_score?: number | null;
  advertiser_count?: number;
};
type Today = {
  ok?: boolean;
  gads?: { newCards?: number; newAds?: number; top?: GadsTop[] };
  adheart?: { newProducts?: number; top?: AdheartTop[] };
  sources?: { gads?: { at?: number | string }; adheart?: { at?: number | string } };
};

const gadsColumns: ColumnsType<GadsTop> = [
  { title: '文案', dataIndex: 'headline', ellipsis: true },
  { title: '域名', dataIndex: 'domain', width: 130, ellipsis: true },
  { title: '播放', dataIndex: 'views', width: 90, render: (v) => <b>{largeNumber(v)}</b> },
  {
    title: '投放',
    key: 'spread',
    width: 96,
    render: (_, r) => (
      <Tooltip title={`${r.domain_count ?? 0} 个域名`}>
        <Tag>{`${r.ad_count ?? 0} 条广告`}</Tag>
      </Tooltip>
    ),
  },
  {
    key: 'watch',
    width: 60,
    render: (_, r) => {
      // Only a video has a watch page.
      const id = topVideoId(r);
      return id ? <Typography.Link onClick={() => void openLink(videoUrl(id))}>看视频</Typography.Link> : null;
    },
  },
];

const adheartColumns: ColumnsType<AdheartTop> = [
  { title: '产品', key: 'title', ellipsis: true, render: (_, r) => r.title_orig || r.title_zh || '-' },
  { title: '域名', dataIndex: 'domain', width: 120, ellipsis: true },
  {
    title: '机会',
    dataIndex: 'opportunity_score',
    width: 66,
    render: (s) =>
      s === null || s === undefined || s === '' ? '-' : <b style={{ color: opportunityColor(s) }}>{s}</b>,
  },
  { title: '卖家', dataIndex: 'advertiser_count', width: 62 },
  {
    key: 'post',
    width: 54,
    render: (_, r) => (
      <Typography.Link onClick={() => void openLink(adheartUrl(String(r.product_key)))}>原帖</Typography.Link>
    ),
  },
];

export default function TodayPage() {
  const [today, setToday] = useState<Today | null>(null);
  const { loading, reload } = useLoad(async (get) => {
    const ans = (await get('/api/today', 'E_TODAY')) as Today;
    if (ans.ok) setToday(ans);
  }, []);

  const gads = today?.gads ?? {};
  const adheart = today?.adheart ?? {};

  return (
    <div>
      <Row gutter={16} style={{ marginBottom: 16 }}>
        <Col span={6}>
          <Card size="small" style={{ height: '100%' }}>
            <Statistic title="G Ads 新增卡片" value={gads.newCards ?? 0} suffix="张" loading={loading} />
            <div style={{ color: '#888', fontSize: 12, marginTop: 4 }}>
              原始广告 {gads.newAds ?? 0} 条 · 上次同步 {fmtDateTime(today?.sources?.gads?.at, '从未')}
            </div>
          </Card>
        </Col>
        <Col span={6}>
          <Card size="small" style={{ height: '100%' }}>
            <Statistic title="AdHeart 新增产品" value={adheart.newProducts ?? 0} suffix="个" loading={loading} />
            <div style={{ color: '#888', fontSize: 12, marginTop: 4 }}>
              上次同步 {fmtDateTime(today?.sources?.adheart?.at, '从未')}
            </div>
          </Card>
        </Col>
        <Col span={12}>
          <Card size="small" style={{ height: '100%' }}>
            <div style={{ fontSize: 13, lineHeight: 1.8 }}>
              这里显示的是<b>最近一次自动同步带进来的新数据</b>，同事直接看这个页面就知道今天有什么新的，不用再等报告。
              <br />
              没数据时说明今天还没跑同步：去「采集任务」页点「立即采集 + 入库」，或等计划任务到点跑。
            </div>
            <Button size="small" style={{ marginTop: 8 }} loading={loading} onClick={reload}>
              刷新
            </Button>
          </Card>
        </Col>
      </Row>
      {/* Side by side only where the headline column still has room; else one above the other. */}
      <Row gutter={[16, 16]}>
        <Col xs={24} xl={12}>
          <Card size="small" title="G Ads 今日新增 Top 10（按播放量）">
            <Table<GadsTop>
              rowKey="gk"
              size="small"
              pagination={false}
              columns={gadsColumns}
              dataSource={gads.top ?? []}
              locale={{ emptyText: '本次同步没有新卡片' }}
            />
          </Card>
        </Col>
        <Col xs={24} xl={12}>
          <Card size="small" title="AdHeart 今日新增 Top 10（按机会分）">
            <Table<AdheartTop>
              rowKey="product_key"
              size="small"
              pagination={false}
              columns={adheartColumns}
              dataSource={adheart.top ?? []}
              locale={{ emptyText: '本次同步没有新产品' }}
            />
          </Card>
        </Col>
      </Row>
    </div>
  );
}
