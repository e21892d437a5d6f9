import { afterEach, describe, expect, test } from 'vitest';
import { cleanup } from '@testing-library/react';
import { renderPage } from '../../test/kit';
import { CardGrid, type EmptyAt } from './CardGrid';
import type { PagedList } from './pagedList';

afterEach(cleanup);

const NOTICE = '没有结果';

function show(list: PagedList<unknown>, at: EmptyAt) {
  renderPage(
    <CardGrid
      name="t"
      list={list}
      errorPrefix="接口失败："
      count={{ unit: '张卡片', colour: '#1677ff', margin: '0 0 10px' }}
      empty={{ text: NOTICE, at }}
      columns={3}
      placeholderPicture={150}
      cards={list.items.map((_, i) => <div key={i} data-card="" />)}
      pager={{ page: 1, pageSize: 24, pageSizes: [24, 48], totalText: (n) => `共 ${n} 张卡片`, onChange: () => {} }}
    />,
  );
}

/** The parts of the tail in the order the page shows them. */
function order(): string[] {
  const parts: [string, Element | null][] = [
    ['error', document.querySelector('[role="alert"]')],
    ['notice', [...document.querySelectorAll('div')].find((d) => d.textContent === NOTICE) ?? null],
    ['count', [...document.querySelectorAll('div')].find((d) => d.firstElementChild?.textContent === '筛选后 ') ?? null],
    ['grid', document.querySelector('[data-grid="t"]')],
    ['pager', document.querySelector('.ant-pagination')],
  ];
  return parts
    .filter((p): p is [string, Element] => p[1] !== null)
    .sort((a, b) => (a[1].compareDocumentPosition(b[1]) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
    .map(([name]) => name);
}

const none = { items: [], total: 0, loading: false, error: '' };

describe('CardGrid', () => {
  test.each<[string, EmptyAt, PagedList<unknown>, string[]]>([
    ['nothing found', 'under-grid', none, ['count', 'grid', 'notice', 'pager']],
    ['nothing found', 'above-count', none, ['notice', 'count', 'grid', 'pager']],
    ['cards shown', 'under-grid', { ...none, items: [1, 2], total: 2 }, ['count', 'grid', 'pager']],
    ['cards shown', 'above-count', { ...none, items: [1, 2], total: 2 }, ['count', 'grid', 'pager']],
    ['still loading', 'above-count', { ...none, loading: true }, ['count', 'grid', 'pager']],
    ['failed', 'above-count', { ...none, error: 'E_X' }, ['error', 'count', 'grid', 'pager']],
    ['failed', 'under-grid', { ...none, error: 'E_X' }, ['error', 'count', 'grid', 'pager']],
  ])('%s, notice %s', (_, at, list, want) => {
    show(list, at);
    expect(order()).toEqual(want);
  });

  test('the count line, the error text and the grid as the list says', () => {
    show({ items: [1, 2, 3, 4], total: 1234, loading: false, error: 'E_GADS' }, 'under-grid');
    expect(document.querySelector('[role="alert"]')!.textContent).toBe('接口失败：E_GADS');
    expect(document.querySelector('.ant-badge')!.textContent).toBe('1234');
    expect(document.querySelectorAll('[data-grid="t"] [data-card]')).toHaveLength(4);
    expect(document.body.textContent).toContain('共 1234 张卡片');
  });

  test('placeholders fill two rows while the first page loads', () => {
    show({ ...none, loading: true }, 'under-grid');
    expect(document.querySelectorAll('[data-grid="t"] [data-placeholder]')).toHaveLength(6);
  });
});
