// Generic resource adapter: list and record operations on the four resources,
// all through apiRequest. Pages call apiRequest directly and nothing mounts
// this today (a framework root to hold it cost the bundle ~42 KB for nothing);
// it is kept, with its contract, for generic list and record screens.
import { buildTimeBase, DEFAULT_API_BASE } from './base';
import { apiRequest, type ApiAnswer, type ApiMethod } from './client';

export type BaseRecord = Record<string, unknown>;
export type CrudFilter =
  | { field: string; operator: string; value: unknown }
  | { operator: 'or' | 'and'; value: CrudFilter[] };
type Id = string | number;

export interface ResourceAdapter {
  getList(p: { resource: string; pagination?: { currentPage?: number; pageSize?: number }; filters?: CrudFilter[] }): Promise<{ data: BaseRecord[]; total: number }>;
  getOne(p: { resource: string; id: Id }): Promise<{ data: BaseRecord }>;
  create(p: { resource: string; variables: unknown }): Promise<{ data: BaseRecord }>;
  update(p: { resource: string; id: Id; variables: unknown }): Promise<{ data: BaseRecord }>;
  deleteOne(p: { resource: string; id: Id }): Promise<{ data: BaseRecord }>;
  custom<TData extends BaseRecord = BaseRecord>(p: { url: string; method?: string; payload?: unknown }): Promise<{ data: TData }>;
  getApiUrl(): string;
}

export const RESOURCES = [
  { name: 'ads', list: '/ads' },
  { name: 'domains', list: '/domains' },
  { name: 'jobs', list: '/jobs' },
  { name: 'reports', list: '/reports' },
];

function check(answer: ApiAnswer, fallback: string): ApiAnswer {
  if (answer.ok !== true) throw new Error(answer.code || fallback);
  return answer;
}

export function listQuery(page: number | undefined, pageSize: number | undefined, filters: CrudFilter[] | undefined): string {
  const q = new URLSearchParams();
  q.set('page', String(page ?? 1));
  q.set('pageSize', String(pageSize ?? 20));
  for (const f of filters ?? []) {
    if (!('field' in f)) continue;
    const v = f.value;
    if (f.operator === 'eq' && v !== undefined && v !== null && v !== '') {
      if (f.field === 'domain' || f.field === 'format') q.set(f.field, String(v));
    } else if (f.operator === 'contains' && v !== undefined && v !== null && v !== '') {
      q.set('q', String(v));
    }
  }
  return q.toString();
}

const enc = (id: unknown) => encodeURIComponent(String(id));

export const dataProvider: ResourceAdapter = {
  async getList({ resource, pagination, filters }) {
    const a = check(await apiRequest('GET', `/api/${resource}?` + listQuery(pagination?.currentPage, pagination?.pageSize, filters)), 'E_LIST_FAILED');
    return { data: (a.data ?? []) as BaseRecord[], total: Number(a.total ?? 0) };
  },
  async getOne({ resource, id }) {
    const a = check(await apiRequest('GET', `/api/${resource}/${enc(id)}`), 'E_ONE_FAILED');
    return { data: (a.data ?? a.job ?? a) as BaseRecord };
  },
  async create({ resource, variables }) {
    return { data: check(await apiRequest('POST', `/api/${resource}`, variables), 'E_CREATE_FAILED') };
  },
  async update({ resource, id, variables }) {
    return { data: check(await apiRequest('POST', `/api/${resource}/${enc(id)}`, variables), 'E_UPDATE_FAILED') };
  },
  async deleteOne({ resource, id }) {
    return { data: check(await apiRequest('POST', `/api/${resource}/${enc(id)}/revoke`), 'E_DELETE_FAILED') };
  },
  async custom<TData extends BaseRecord = BaseRecord>({ url, method, payload }: { url: string; method?: string; payload?: unknown }) {
    const verb = (method ? method.toUpperCase() : 'POST') as ApiMethod;
    return { data: check(await apiRequest(verb, url, payload), 'E_CUSTOM_FAILED') as unknown as TData };
  },
  getApiUrl() {
    return buildTimeBase() || DEFAULT_API_BASE;
  },
};
