import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf } from '../auth.ts';
import { list } from '../envelope.ts';
import { PAGING, Where, compact, likeContains, paging } from '../query.ts';
import { dayText, utcDay } from '../rng.ts';

const SORTS: Record<string, string> = {
  priority: 'p.selection_rank ASC',
  validation: 'p.validation_score DESC',
  daily: 'p.opportunity_score DESC',
  advertisers: 'p.advertiser_count DESC',
  ads: 'p.ad_count DESC',
  creatives: 'p.creative_count DESC',
  newest: 'p.creation_date DESC',
  market: 'p.market_signal_score DESC',
};

/** What each preset tab selects; `all` is every qualified product. */
function tabCondition(tab: string, today: string): [string, unknown[]] | null {
  switch (tab) {
    case 'new_today': return ["(p.history_segment = 'new' OR p.entry_reason LIKE '%首次%')", []];
    case 'strong_validation': return ['p.validation_score >= ?', [70]];
    case 'multi_seller': return ['p.advertiser_count >= ?', [3]];
    case 'emerging': return ['p.trend_score >= ? AND p.creation_date >= ?', [10, dayText(today, -45)]];
    case 'active_momentum': return ['p.active_ad_ratio >= ? AND p.ad_count >= ?', [0.6, 10]];
    case 'creative_rich': return ['p.creative_count >= ?', [8]];
    default: return null;
  }
}

export const TABS = ['new_today', 'strong_validation', 'multi_seller', 'emerging', 'active_momentum', 'creative_rich', 'all'];

const listQuery = {
  querystring: {
    type: 'object',
    properties: {
      ...PAGING,
      sort: { type: 'string', enum: Object.keys(SORTS) },
      tab: { type: 'string', enum: TABS },
      q: { type: 'string', maxLength: 200 },
      media: { type: 'string', enum: ['all', 'video', 'image', 'none'] },
      minPrimary: { type: 'number' },
      minSecondary: { type: 'number' },
    },
  },
} as const;

interface ProductQuery {
  page?: number; pageSize?: number; sort?: string; tab?: string; q?: string; media?: string; minPrimary?: number; minSecondary?: number;
}

export function adheartRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, config } = ctx;

  api.get('/api/adheart/facets', async (req) => {
    authOf(req);
    const today = utcDay(config.now());
    const agg = db.prepare(`SELECT COUNT(*) AS total, COUNT(DISTINCT domain) AS domains,
      MAX(validation_score) AS maxValidation, MAX(opportunity_score) AS maxOpportunity FROM adheart_products`).get() as Record<string, number | null>;
    const tabs: Record<string, number> = {};
    for (const tab of TABS) {
      const cond = tabCondition(tab, today);
      tabs[tab] = (db.prepare(`SELECT COUNT(*) AS n FROM adheart_products p ${cond ? 'WHERE ' + cond[0] : ''}`).get(...(cond?.[1] ?? [])) as { n: number }).n;
    }
    return {
      ok: true,
      total: agg.total ?? 0,
      domains: agg.domains ?? 0,
      maxValidation: agg.maxValidation ?? 0,
      maxOpportunity: agg.maxOpportunity ?? 0,
      tabs,
    };
  });

  api.get('/api/adheart/products', { schema: listQuery }, async (req) => {
    const { employee } = authOf(req);
    const q = req.query as ProductQuery;
    const w = new Where();
    const cond = tabCondition(q.tab ?? 'all', utcDay(config.now()));
    if (cond) w.add(cond[0], ...cond[1]);
    if (q.q) {
      const like = likeContains(q.q);
      w.add(`(p.domain LIKE ? ESCAPE '\\' OR p.title_orig LIKE ? ESCAPE '\\' OR p.title_zh LIKE ? ESCAPE '\\'
        OR p.ad_copy LIKE ? ESCAPE '\\' OR p.price_text LIKE ? ESCAPE '\\' OR p.ad_ids LIKE ? ESCAPE '\\' OR p.product_key LIKE ? ESCAPE '\\')`,
      like, like, like, like, like, like, like);
    }
    if (q.media === 'video') w.add("p.thumb_url IS NOT NULL AND LOWER(p.media_type) LIKE '%video%'");
    if (q.media === 'image') w.add("p.thumb_url IS NOT NULL AND LOWER(COALESCE(p.media_type, '')) NOT LIKE '%video%'");
    if (q.media === 'none') w.add("(p.thumb_url IS NULL OR p.thumb_url = '')");
    if (q.minPrimary !== undefined) w.add('p.validation_score >= ?', q.minPrimary);
    if (q.minSecondary !== undefined) w.add('p.opportunity_score >= ?', q.minSecondary);
    const { page, pageSize, offset } = paging(db, q.page, q.pageSize, 12);
    const order = SORTS[q.sort ?? 'priority'] ?? SORTS.priority;
    const total = (db.prepare(`SELECT COUNT(*) AS n FROM adheart_products p ${w.sql}`).get(...w.params) as { n: number }).n;
    const rows = db.prepare(`SELECT p.*,
        (SELECT COUNT(*) FROM adheart_products s WHERE s.domain = p.domain) AS same_domain_count,
        EXISTS (SELECT 1 FROM fav_items fi JOIN fav_folders ff ON ff.id = fi.folder_id
          WHERE ff.employee_code = ? AND fi.target_type = 'adheart' AND fi.target_id = p.product_key) AS is_favorite
      FROM adheart_products p ${w.sql} ORDER BY ${order}, p.product_key LIMIT ? OFFSET ?`)
      .all(employee.code, ...w.params, pageSize, offset) as Record<string, unknown>[];
    const data = rows.map(({ run_id: _run, ...r }) => compact({ ...r, is_favorite: r.is_favorite === 1 }));
    return list(data, total, { page, pageSize });
  });
}
