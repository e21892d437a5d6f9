import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf } from '../auth.ts';
import { ApiError, list } from '../envelope.ts';
import { PAGING, Where, compact, likeContains, paging } from '../query.ts';

const SORTS: Record<string, string> = {
  ads_desc: 'ads_count DESC',
  ads_asc: 'ads_count ASC',
  ar_desc: 'ar_cnt DESC',
  recent: '(last_seen IS NULL), last_seen DESC',
  name: 'root ASC',
};

export function domainRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db } = ctx;

  api.get('/api/domains', {
    schema: {
      querystring: {
        type: 'object',
        properties: {
          ...PAGING,
          q: { type: 'string', maxLength: 200 },
          domain: { type: 'string', maxLength: 200 },
          ecom: { type: 'string', enum: ['0', '1'] },
          sort: { type: 'string', enum: Object.keys(SORTS) },
        },
      },
    },
  }, async (req) => {
    authOf(req);
    const q = req.query as { page?: number; pageSize?: number; q?: string; domain?: string; ecom?: string; sort?: string };
    const w = new Where();
    if (q.domain) w.add("root LIKE ? ESCAPE '\\'", likeContains(q.domain));
    if (q.q) w.add("(root LIKE ? ESCAPE '\\' OR tags LIKE ? ESCAPE '\\')", likeContains(q.q), likeContains(q.q));
    if (q.ecom !== undefined) w.add('ecom = ?', Number(q.ecom));
    const { page, pageSize, offset } = paging(db, q.page, q.pageSize, 20);
    const total = (db.prepare(`SELECT COUNT(*) AS n FROM domains ${w.sql}`).get(...w.params) as { n: number }).n;
    const rows = db.prepare(`SELECT * FROM domains ${w.sql} ORDER BY ${SORTS[q.sort ?? 'ads_desc']}, root LIMIT ? OFFSET ?`)
      .all(...w.params, pageSize, offset) as Record<string, unknown>[];
    return list(rows.map((r) => compact(r)), total, { page, pageSize });
  });

  api.get('/api/domains/:id', async (req) => {
    authOf(req);
    const row = db.prepare('SELECT * FROM domains WHERE root = ?').get((req.params as { id: string }).id) as Record<string, unknown> | undefined;
    if (!row) throw new ApiError(404, 'E_NOT_FOUND', '没有这个域名');
    return { ok: true, data: compact(row) };
  });
}
