import type { FastifyInstance, FastifyRequest } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf, requireAdmin } from '../auth.ts';
import { ApiError, list } from '../envelope.ts';
import { JOB_ENGINES, JOB_KINDS } from '../engine.ts';
import { PAGING, compact, paging } from '../query.ts';

const pageQuery = {
  querystring: {
    type: 'object',
    properties: {
      ...PAGING,
      limit: { type: 'integer', minimum: 1, maximum: 1000 },
    },
  },
} as const;

const jobBody = {
  body: {
    type: 'object',
    required: ['kind', 'engine'],
    properties: {
      kind: { type: 'string' },
      engine: { type: 'string' },
      params: {
        type: 'object',
        properties: {
          domain: { type: 'string', maxLength: 253 },
          max: { type: 'integer', minimum: 1, maximum: 5000 },
        },
      },
    },
  },
} as const;

const DOMAIN_RE = /^(?=.{1,253}$)([a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/i;

export function jobRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, engine } = ctx;

  const jobList = (q: { page?: number; pageSize?: number }) => {
    const { pageSize, offset } = paging(db, q.page, q.pageSize, 200);
    const total = (db.prepare('SELECT COUNT(*) AS n FROM jobs').get() as { n: number }).n;
    const rows = db.prepare(`SELECT id, kind, engine, state, params_json, employee_code, created_at, started_at, ended_at, error
      FROM jobs ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?`).all(pageSize, offset) as Record<string, unknown>[];
    return list(rows.map((r) => compact(r)), total);
  };

  api.get('/api/jobs', { schema: pageQuery }, async (req) => {
    authOf(req);
    return jobList(req.query as { page?: number; pageSize?: number });
  });

  api.post('/api/jobs', { schema: jobBody }, async (req) => {
    const { employee } = authOf(req);
    const { kind, engine: eng, params = {} } = req.body as { kind: string; engine: string; params?: { domain?: string; max?: number } };
    if (!JOB_KINDS.includes(kind)) throw new ApiError(400, 'E_BAD_KIND', `类型只能是 ${JOB_KINDS.join(' / ')}`);
    if (!JOB_ENGINES.includes(eng)) throw new ApiError(400, 'E_BAD_ENGINE', `引擎只能是 ${JOB_ENGINES.join(' / ')}`);
    const clean: { domain?: string; max?: number } = {};
    const domain = params.domain?.trim();
    if (domain) {
      if (!DOMAIN_RE.test(domain)) throw new ApiError(400, 'E_BAD_DOMAIN', '域名格式不对，例如 glowshop.com');
      clean.domain = domain.toLowerCase();
    }
    if (params.max !== undefined) clean.max = params.max;
    const jobId = engine.createJob(kind, eng, clean, employee.code);
    return { ok: true, jobId };
  });

  api.get('/api/jobs/:id', async (req) => {
    authOf(req);
    const id = (req.params as { id: string }).id;
    const job = db.prepare('SELECT * FROM jobs WHERE id = ?').get(id) as Record<string, unknown> | undefined;
    if (!job) throw new ApiError(404, 'E_NOT_FOUND', '没有这个任务');
    // The newest hundred events, oldest first.
    const events = (db.prepare('SELECT id, ts, type, payload FROM job_events WHERE job_id = ? ORDER BY id DESC LIMIT 100').all(id) as unknown[]).reverse();
    return { ok: true, job: compact(job), events };
  });

  const cancel = async (req: FastifyRequest) => {
    const { employee } = authOf(req);
    engine.cancelJob((req.params as { id: string }).id, employee.code);
    return { ok: true };
  };
  api.post('/api/jobs/:id/cancel', cancel);
  api.post('/api/jobs/:id/revoke', cancel);

  api.get('/api/reports', { schema: pageQuery }, async (req) => {
    authOf(req);
    const q = req.query as { page?: number; pageSize?: number };
    const { pageSize, offset } = paging(db, q.page, q.pageSize, 200);
    const total = (db.prepare('SELECT COUNT(*) AS n FROM reports').get() as { n: number }).n;
    const rows = db.prepare('SELECT * FROM reports ORDER BY created_at DESC, id LIMIT ? OFFSET ?').all(pageSize, offset) as Record<string, unknown>[];
    return list(rows.map((r) => compact(r)), total);
  });

  api.get('/api/reports/:id', async (req) => {
    authOf(req);
    const row = db.prepare('SELECT * FROM reports WHERE id = ?').get((req.params as { id: string }).id) as Record<string, unknown> | undefined;
    if (!row) throw new ApiError(404, 'E_NOT_FOUND', '没有这份报告');
    return { ok: true, data: compact(row) };
  });

  api.get('/api/sync/runs', { schema: pageQuery }, async (req) => {
    authOf(req);
    const limit = (req.query as { limit?: number }).limit ?? 20;
    const rows = db.prepare(`SELECT id, source, status, started_at, ended_at, new_rows, total_rows, error, log_path, skip_collect, pid
      FROM sync_runs ORDER BY started_at DESC, id DESC LIMIT ?`).all(limit) as Record<string, unknown>[];
    const total = (db.prepare('SELECT COUNT(*) AS n FROM sync_runs').get() as { n: number }).n;
    return list(rows.map((r) => compact(r)), total);
  });

  api.post('/api/sync/run', {
    schema: {
      body: {
        type: 'object',
        properties: { sources: { type: 'string', maxLength: 64 }, skipCollect: { type: 'boolean' } },
      },
    },
  }, async (req) => {
    const { employee } = requireAdmin(req);
    const body = (req.body ?? {}) as { sources?: string; skipCollect?: boolean };
    const sources = [...new Set((body.sources ?? 'adheart,gads').split(',').map((s) => s.trim()).filter(Boolean))];
    if (!sources.length || sources.some((s) => s !== 'adheart' && s !== 'gads')) {
      throw new ApiError(400, 'E_BAD_SOURCES', 'sources 只能是 adheart、gads 或两者（逗号分隔）');
    }
    const { pid, runIds } = engine.startSync(sources, body.skipCollect === true, employee.code);
    return { ok: true, pid, runIds };
  });
}
