import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('./client', () => ({ apiRequest: vi.fn() }));

import { apiRequest } from './client';
import { dataProvider, listQuery, type CrudFilter } from './dataProvider';

const api = vi.mocked(apiRequest);
beforeEach(() => api.mockReset());
afterEach(() => vi.unstubAllEnvs());

describe('resource adapter', () => {
  test.each<{ page?: number; size?: number; filters?: CrudFilter[]; want: string }>([
    { want: 'page=1&pageSize=20' },
    { page: 3, size: 48, want: 'page=3&pageSize=48' },
    {
      filters: [
        { field: 'domain', operator: 'eq', value: 'a.com' },
        { field: 'format', operator: 'eq', value: 'video' },
        { field: 'country', operator: 'eq', value: 'US' },
        { field: 'title', operator: 'contains', value: 'shoe' },
      ],
      want: 'page=1&pageSize=20&domain=a.com&format=video&q=shoe',
    },
    {
      filters: [
        { field: 'domain', operator: 'eq', value: '' },
        { field: 'format', operator: 'eq', value: null },
        { field: 'title', operator: 'contains', value: '' },
      ],
      want: 'page=1&pageSize=20',
    },
    {
      filters: [
        { field: 'domain', operator: 'eq', value: 'a.com' },
        { field: 'domain', operator: 'eq', value: 'b.com' },
      ],
      want: 'page=1&pageSize=20&domain=b.com',
    },
  ])('list query $want', ({ page, size, filters, want }) => {
    expect(listQuery(page, size, filters)).toBe(want);
  });

  test('getList asks the resource with its query and returns data and total', async () => {
    api.mockResolvedValue({ ok: true, data: [{ id: 1 }], total: 7 });
    const r = await dataProvider.getList({ resource: 'domains', pagination: { currentPage: 2, pageSize: 10 } });
    expect(api).toHaveBeenCalledWith('GET', '/api/domains?page=2&pageSize=10');
    expect(r).toEqual({ data: [{ id: 1 }], total: 7 });
  });

  test.each([
    { op: () => dataProvider.getList({ resource: 'ads' }), code: 'E_LIST_FAILED' },
    { op: () => dataProvider.getOne({ resource: 'jobs', id: 'a/b' }), code: 'E_ONE_FAILED', call: ['GET', '/api/jobs/a%2Fb'] },
    { op: () => dataProvider.create({ resource: 'jobs', variables: { kind: 'x' } }), code: 'E_CREATE_FAILED', call: ['POST', '/api/jobs', { kind: 'x' }] },
    { op: () => dataProvider.update({ resource: 'jobs', id: 5, variables: { a: 1 } }), code: 'E_UPDATE_FAILED', call: ['POST', '/api/jobs/5', { a: 1 }] },
    { op: () => dataProvider.deleteOne({ resource: 'reports', id: 9 }), code: 'E_DELETE_FAILED', call: ['POST', '/api/reports/9/revoke'] },
    { op: () => dataProvider.custom({ url: '/api/sync/run', method: 'post', payload: { s: 1 } }), code: 'E_CUSTOM_FAILED', call: ['POST', '/api/sync/run', { s: 1 }] },
  ])('fails with the answer code, else $code', async ({ op, code, call }) => {
    api.mockResolvedValueOnce({ ok: false, code: 'E_NOT_ADMIN' });
    await expect(op()).rejects.toThrow('E_NOT_ADMIN');
    if (call) expect(api.mock.lastCall).toEqual(call);
    api.mockResolvedValueOnce({ ok: false });
    await expect(op()).rejects.toThrow(code);
  });

  test.each([
    { answer: { ok: true, data: { id: 1 } }, want: { id: 1 } },
    { answer: { ok: true, job: { id: 2 } }, want: { id: 2 } },
    { answer: { ok: true, name: 'x' }, want: { ok: true, name: 'x' } },
  ])('getOne gives data, else job, else the answer', async ({ answer, want }) => {
    api.mockResolvedValue(answer);
    expect((await dataProvider.getOne({ resource: 'jobs', id: 1 })).data).toEqual(want);
  });

  test('getApiUrl is the build-time base, else the default', () => {
    expect(dataProvider.getApiUrl()).toBe('http://127.0.0.1:8710');
    vi.stubEnv('VITE_API_BASE', 'http://built.example:9000/');
    expect(dataProvider.getApiUrl()).toBe('http://built.example:9000');
  });
});
