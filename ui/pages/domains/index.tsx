// The domain board: server-paged, sortable by ads within the page.
import { useLayoutEffect, useRef, useState } from 'react';
import { Pagination, Table, Tag } from 'antd';
import type { ColumnsType } from 'antd/es/table';
import { useLoad } from '../common/useLoad';
import { byAdsCount, domainsPath, ecomView, lastSeenText, type DomainRow } from './columns';

const COLUMNS: ColumnsType<DomainRow> = [
  { title: '域名', dataIndex: 'root', width: 240 },
  { title: '广告数', dataIndex: 'ads_count', width: 110, sorter: byAdsCount, defaultSortOrder: 'descend' },
  { title: 'AR 数', dataIndex: 'ar_cnt', width: 100 },
  {
    title: '电商',
    dataIndex: 'ecom',
    width: 80,
    render: (v: unknown) => {
      const e = ecomView(v);
      return e === 'yes' ? <Tag color="green">是</Tag> : e === 'no' ? <Tag>否</Tag> : '-';
    },
  },
  { title: '标签', dataIndex: 'tags', ellipsis: true },
  { title: '最近采集', dataIndex: 'last_seen', width: 170, render: (v: string | number | null | undefined) => lastSeenText(v) },
];

export default function DomainsPage() {
  const [rows, setRows] = useState<DomainRow[]>([]);
  const [total, setTotal] = useState(0);
  const [page, setPage] = useState(1);
  const [size, setSize] = useState(20);
  // Failures keep the rows and report nothing.
  const { loading } = useLoad(
    async (get) => {
      const ans = await get(domainsPath(page, size));
      if (!ans.ok) return;
      setRows(Array.isArray(ans.data) ? ans.data : []);
      setTotal(Number(ans.total ?? 0) || 0);
    },
    [page, size],
  );

  // The table's scrolling body holds nothing focusable: it takes the focus
  // itself, so that the keyboard can scroll it, and says what it is.
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    box.current?.querySelectorAll<HTMLElement>('.ant-table-body, .ant-table-content').forEach((el) => {
      if (el.tabIndex !== 0) el.tabIndex = 0;
      if (!el.hasAttribute('role')) el.setAttribute('role', 'region');
      if (!el.hasAttribute('aria-label')) el.setAttribute('aria-label', '域名列表');
    });
  });

  // The pager lives outside the table: the table resets paging on a sort,
  // and sorting here must only reorder the rows of the current page.
  return (
    <div ref={box} style={{ background: '#fff', borderRadius: 8, padding: 8 }}>
      <Table<DomainRow>
        size="small"
        rowKey="root"
        loading={loading}
        columns={COLUMNS}
        dataSource={rows}
        scroll={{ x: 900, y: 'calc(100vh - 300px)' }}
        pagination={false}
      />
      <div style={{ display: 'flex', justifyContent: 'flex-end', marginTop: 12 }}>
        <Pagination
          size="small"
          current={page}
          pageSize={size}
          total={total}
          showSizeChanger
          onChange={(p, s) => {
            setPage(p);
            setSize(s);
          }}
        />
      </div>
    </div>
  );
}
