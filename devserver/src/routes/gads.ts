import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf } from '../auth.ts';
import { ApiError, list } from '../envelope.ts';
import { DATE, PAGING, Where, compact, likeContains, paging, signedCommas } from '../query.ts';
import { dayText, utcDay } from '../rng.ts';

const SORTS: Record<string, string> = {
  default: 'c.rank ASC',
  views_desc: '(COALESCE(c.max_views, c.views) IS NULL), COALESCE(c.max_views, c.views) DESC',
  views_asc: '(COALESCE(c.max_views, c.views) IS NULL), COALESCE(c.max_views, c.views) ASC',
  delta_last_desc: '(c.max_delta_last IS NULL OR c.delta_invalid = 1), c.max_delta_last DESC',
  delta_last_asc: '(c.max_delta_last IS NULL OR c.delta_invalid = 1), c.max_delta_last ASC',
  delta_first_desc: '(c.max_delta_first IS NULL OR c.delta_invalid = 1), c.max_delta_first DESC',
  delta_first_asc: '(c.max_delta_first IS NULL OR c.delta_invalid = 1), c.max_delta_first ASC',
  domains_desc: 'c.domain_count DESC',
  domains_asc: 'c.domain_count ASC',
  upload_desc: '(c.upload_date IS NULL), c.upload_date DESC',
  upload_asc: '(c.upload_date IS NULL), c.upload_date ASC',
};

const listQuery = {
  querystring: {
    type: 'object',
    properties: {
      ...PAGING,
      type: { type: 'string', enum: ['image', 'text', 'video'] },
      format: { type: 'string', enum: ['image', 'text', 'video'] },
      q: { type: 'string', maxLength: 200 },
      language: { type: 'string', maxLength: 32 },
      channel: { type: 'string', maxLength: 200 },
      domain: { type: 'string', maxLength: 200 },
      status: { type: 'string', enum: ['extracted', 'unresolved'] },
      minViews: { type: 'integer', minimum: 0 },
      minDeltaLast: { type: 'integer' },
      minDeltaFirst: { type: 'integer' },
      domainsMin: { type: 'integer', minimum: 0 },
      sort: { type: 'string', enum: Object.keys(SORTS) },
      uploadStart: DATE,
      uploadEnd: DATE,
      uploadPreset: { type: 'integer', minimum: 1, maximum: 36500 },
      date: DATE,
      collectDate: DATE,
      recentDays: { type: 'integer', minimum: 1, maximum: 365 },
      favFolder: { type: 'string', pattern: '^\\d{1,12}$' },
    },
  },
} as const;

export interface GadsQuery {
  page?: number; pageSize?: number; type?: string; format?: string; q?: string; language?: string; channel?: string;
  domain?: string; status?: string; minViews?: number; minDeltaLast?: number; minDeltaFirst?: number; domainsMin?: number;
  sort?: string; uploadStart?: string; uploadEnd?: string; uploadPreset?: number; date?: string; collectDate?: string;
  recentDays?: number; favFolder?: string;
}

interface CardRow {
  gk: string; id: string; format: string; views: number | null; max_views: number | null;
  max_delta_last: number | null; max_delta_first: number | null; delta_invalid: number; upload_date: string | null;
  publish_date: string | null; video_id: string | null; is_favorite: number; [k: string]: unknown;
}

/** The day the freshest raw advertisement was collected; "recent" counts back from it. */
function recentBaseDay(ctx: AppContext): string | undefined {
  const row = ctx.db.prepare('SELECT MAX(collect_date) AS d FROM gads_ads').get() as { d: string | null };
  return row.d ?? undefined;
}

function recentFrom(base: string, days: number): string {
  return dayText(base, -(days - 1));
}

export function gadsWhere(ctx: AppContext, employee: string, q: GadsQuery): Where {
  const w = new Where();
  const type = q.type ?? q.format;
  if (type) w.add('c.format = ?', type);
  if (q.q) {
    const like = likeContains(q.q);
    w.add(`(c.headline LIKE ? ESCAPE '\\' OR c.advertiser LIKE ? ESCAPE '\\' OR c.copy_desc LIKE ? ESCAPE '\\'
      OR c.copy_long LIKE ? ESCAPE '\\' OR c.channel LIKE ? ESCAPE '\\' OR c.ar_id LIKE ? ESCAPE '\\' OR c.gk LIKE ? ESCAPE '\\'
      OR EXISTS (SELECT 1 FROM gads_card_domains d WHERE d.gk = c.gk AND d.domain LIKE ? ESCAPE '\\')
      OR EXISTS (SELECT 1 FROM gads_ads a WHERE a.gk = c.gk AND (a.ad_id LIKE ? ESCAPE '\\' OR a.ar_id LIKE ? ESCAPE '\\')))`,
    like, like, like, like, like, like, like, like, like, like);
  }
  if (q.language) w.add('c.lang = ?', q.language);
  if (q.channel) w.add('c.channel = ?', q.channel);
  if (q.domain) w.add("EXISTS (SELECT 1 FROM gads_card_domains d WHERE d.gk = c.gk AND d.domain LIKE ? ESCAPE '\\')", likeContains(q.domain));
  if (q.status === 'extracted') w.add("c.media_state = 'extracted'");
  if (q.status === 'unresolved') w.add("c.media_state <> 'extracted'");
  if (q.minViews !== undefined) w.add('COALESCE(c.max_views, c.views) >= ?', q.minViews);
  if (q.minDeltaLast !== undefined) w.add('c.delta_invalid = 0 AND c.max_delta_last >= ?', q.minDeltaLast);
  if (q.minDeltaFirst !== undefined) w.add('c.delta_invalid = 0 AND c.max_delta_first >= ?', q.minDeltaFirst);
  if (q.domainsMin !== undefined) w.add('c.domain_count >= ?', q.domainsMin);
  if (q.uploadStart) w.add('c.upload_date >= ?', q.uploadStart);
  if (q.uploadEnd) w.add('c.upload_date <= ?', q.uploadEnd);
  if (q.uploadPreset !== undefined) w.add('c.upload_date >= ?', dayText(utcDay(ctx.config.now()), -q.uploadPreset));
  if (q.date) w.add('c.last_shown >= ?', q.date);
  if (q.collectDate) w.add('EXISTS (SELECT 1 FROM gads_ads a WHERE a.gk = c.gk AND a.collect_date = ?)', q.collectDate);
  if (q.recentDays !== undefined) {
    const base = recentBaseDay(ctx);
    if (base) w.add('c.first_collected >= ?', recentFrom(base, q.recentDays));
  }
  if (q.favFolder !== undefined) {
    // Another employee's folder matches nothing.
    w.add(`EXISTS (SELECT 1 FROM fav_items fi JOIN fav_folders ff ON ff.id = fi.folder_id
      WHERE ff.id = ? AND ff.employee_code = ? AND fi.target_type = 'gads' AND fi.target_id = c.gk)`, Number(q.favFolder), employee);
  }
  return w;
}

const FAV_EXPR = `EXISTS (SELECT 1 FROM fav_items fi JOIN fav_folders ff ON ff.id = fi.folder_id
  WHERE ff.employee_code = ? AND fi.target_type = 'gads' AND fi.target_id = c.gk) AS is_favorite`;

/** Shown domains per card: enough for the pop-over; `domain_count` has the full number. */
const SHOWN_DOMAINS = 10;

export function cardsOut(ctx: AppContext, rows: CardRow[]) {
  const domainsOf = ctx.db.prepare('SELECT domain FROM gads_card_domains WHERE gk = ? ORDER BY pos LIMIT ?');
  return rows.map((r) => {
    const videoId = r.video_id ?? (r.format === 'video' ? r.gk : null);
    const { rank: _rank, run_id: _run, upload_date, publish_date, is_favorite, ...rest } = r;
    return compact({
      ...rest,
      domains: (domainsOf.all(r.gk, SHOWN_DOMAINS) as { domain: string }[]).map((d) => d.domain),
      delta_invalid: r.delta_invalid === 1,
      delta_last_text: r.max_delta_last === null ? null : signedCommas(r.max_delta_last),
      delta_first_text: r.max_delta_first === null ? null : signedCommas(r.max_delta_first),
      upload_text: upload_date,
      publish_text: publish_date,
      youtube: videoId ? `https://www.youtube.com/watch?v=${videoId}` : null,
      is_favorite: is_favorite === 1,
    });
  });
}

export function gadsList(ctx: AppContext, employee: string, q: GadsQuery) {
  const { db } = ctx;
  const w = gadsWhere(ctx, employee, q);
  const { page, pageSize, offset } = paging(db, q.page, q.pageSize, 24);
  const order = SORTS[q.sort ?? 'default'] ?? SORTS.default;
  const total = (db.prepare(`SELECT COUNT(*) AS n FROM gads_cards c ${w.sql}`).get(...w.params) as { n: number }).n;
  const rows = db.prepare(`SELECT c.*, ${FAV_EXPR} FROM gads_cards c ${w.sql} ORDER BY ${order}, c.gk LIMIT ? OFFSET ?`)
    .all(employee, ...w.params, pageSize, offset) as CardRow[];
  return list(cardsOut(ctx, rows), total, { page, pageSize });
}

export function gadsRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db } = ctx;

  api.get('/api/gads/facets', async (req) => {
    authOf(req);
    const base = recentBaseDay(ctx);
    const n = (sql: string, ...p: unknown[]) => (db.prepare(sql).get(...p) as { n: number }).n;
    const cardsByDomain = new Map((db.prepare('SELECT domain, COUNT(*) AS n FROM gads_card_domains GROUP BY domain').all() as { domain: string; n: number }[])
      .map((r) => [r.domain, r.n]));
    const adsByDomain = db.prepare('SELECT domain, COUNT(*) AS n FROM gads_ads GROUP BY domain ORDER BY n DESC, domain').all() as { domain: string; n: number }[];
    return {
      ok: true,
      totalCards: n('SELECT COUNT(*) AS n FROM gads_cards'),
      totalAds: n('SELECT COUNT(*) AS n FROM gads_ads'),
      recentCards: base ? n('SELECT COUNT(*) AS n FROM gads_cards WHERE first_collected >= ?', recentFrom(base, 3)) : 0,
      ...(base ? { recentBaseDay: base } : {}),
      types: db.prepare('SELECT format AS v, COUNT(*) AS c FROM gads_cards GROUP BY format ORDER BY c DESC').all(),
      languages: db.prepare('SELECT lang AS v, COUNT(*) AS c FROM gads_ads WHERE lang IS NOT NULL GROUP BY lang ORDER BY c DESC, v').all(),
      channels: db.prepare('SELECT channel AS v, COUNT(*) AS c FROM gads_cards WHERE channel IS NOT NULL GROUP BY channel ORDER BY c DESC, v').all(),
      domains: adsByDomain.map((r) => ({ v: r.domain, ads: r.n, cards: cardsByDomain.get(r.domain) ?? 0 })),
    };
  });

  api.get('/api/gads/ads', { schema: listQuery }, async (req) => gadsList(ctx, authOf(req).employee.code, req.query as GadsQuery));

  // Generic resource routes of the client's data adapter.
  api.get('/api/ads', { schema: listQuery }, async (req) => gadsList(ctx, authOf(req).employee.code, req.query as GadsQuery));
  api.get('/api/ads/:id', async (req) => {
    const { employee } = authOf(req);
    const id = (req.params as { id: string }).id;
    const rows = db.prepare(`SELECT c.*, ${FAV_EXPR} FROM gads_cards c WHERE c.gk = ? OR c.id = ? LIMIT 1`).all(employee.code, id, id) as CardRow[];
    if (!rows.length) throw new ApiError(404, 'E_NOT_FOUND', '没有这张卡片');
    return { ok: true, data: cardsOut(ctx, rows)[0] };
  });
}
