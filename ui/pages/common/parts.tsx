// Pieces the two card pages share around their grids.
import { FloatButton, Pagination, Skeleton } from 'antd';
import { scrollTopNextFrame } from './pagedList';

export function Placeholders(props: { count: number; picture: number }) {
  return (
    <>
      {Array.from({ length: props.count }, (_, i) => (
        <div key={i} data-placeholder="" style={{ background: '#fff', borderRadius: 8, overflow: 'hidden', border: '1px solid #f0f0f0' }}>
          <div style={{ height: props.picture, background: '#f0f0f0' }} />
          <div style={{ padding: 12 }}>
            <Skeleton active title={false} paragraph={{ rows: 4 }} />
          </div>
        </div>
      ))}
    </>
  );
}

export function ErrorCard(props: { text: string }) {
  return (
    <div role="alert" style={{ background: '#fff1f0', border: '1px solid #ffa39e', color: '#cf1322', borderRadius: 8, padding: '10px 14px', marginBottom: 12 }}>
      {props.text}
    </div>
  );
}

/** The pager under a grid (a page change goes back to the top) and the back-to-top button. */
export function GridPager(props: {
  page: number;
  pageSize: number;
  total: number;
  pageSizes: number[];
  totalText: (n: number) => string;
  onChange: (page: number, pageSize: number) => void;
}) {
  return (
    <>
      <div style={{ display: 'flex', justifyContent: 'center', margin: '16px 0' }}>
        <Pagination
          current={props.page}
          pageSize={props.pageSize}
          total={props.total}
          showSizeChanger
          pageSizeOptions={props.pageSizes}
          showQuickJumper
          showTotal={props.totalText}
          onChange={(p, s) => {
            props.onChange(p, s);
            scrollTopNextFrame();
          }}
        />
      </div>
      <FloatButton.BackTop visibilityHeight={400} style={{ right: 32, bottom: 96 }} />
    </>
  );
}
