import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf, type AuthContext } from '../auth.ts';
import { policyNumber, readPolicy } from '../policy.ts';

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

function localMinute(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** Fills the watermark template; unknown placeholders stay as written. */
export function fillWatermark(template: string, auth: AuthContext, now: number): string {
  const values: Record<string, string> = {
    name: auth.employee.name,
    code: auth.employee.code,
    device: auth.device.device_name,
    time: localMinute(now),
  };
  return template.replace(/\{(name|code|device|time)\}/g, (_m, k: string) => values[k]);
}

function count(ctx: AppContext, sql: string, ...args: unknown[]): number {
  return (ctx.db.prepare(sql).get(...args) as { n: number }).n;
}

export function summaryRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, config } = ctx;

  api.get('/api/me', async (req) => {
    const auth = authOf(req);
    const policy = readPolicy(db);
    const now = config.now();
    const idleLockSec = policyNumber(policy, 'idle_lock_sec');
    return {
      ok: true,
      employee: { code: auth.employee.code, name: auth.employee.name, role: auth.employee.role },
      device: {
        id: auth.device.id,
        name: auth.device.device_name,
        tpmBacked: auth.device.tpm_backed === 1,
        backend: auth.device.backend,
        fp: auth.device.fp,
        status: auth.device.status,
      },
      session: {
        id: auth.session.id,
        createdAt: auth.session.created_at,
        expiresAt: auth.session.expires_at,
        lastHeartbeat: auth.session.last_heartbeat,
      },
      policy: {
        idle_lock_sec: idleLockSec,
        capture_protect_levels: policy.capture_protect_levels,
        heartbeat_ttl_sec: policyNumber(policy, 'heartbeat_ttl_sec'),
        session_ttl_sec: policyNumber(policy, 'session_ttl_sec'),
        remote_risk_action: policy.remote_risk_action,
        export_enabled: policy.export_enabled,
        min_client_version: policy.min_client_version,
      },
      watermark: {
        text: fillWatermark(policy.watermark_text, auth, now),
        opacity: policyNumber(policy, 'watermark_opacity'),
      },
      serverTime: now,
    };
  });

  api.get('/api/stats', async () => ({
    ok: true,
    ads: count(ctx, 'SELECT COUNT(*) AS n FROM gads_ads'),
    domains: count(ctx, 'SELECT COUNT(*) AS n FROM domains'),
    advertisers: count(ctx, 'SELECT COUNT(DISTINCT ar_id) AS n FROM gads_ads'),
    links: count(ctx, 'SELECT COUNT(*) AS n FROM (SELECT DISTINCT ar_id, domain FROM gads_ads)'),
    jobs: count(ctx, 'SELECT COUNT(*) AS n FROM jobs'),
    devicesPending: count(ctx, "SELECT COUNT(*) AS n FROM devices WHERE status = 'pending'"),
    cards: count(ctx, 'SELECT COUNT(*) AS n FROM gads_cards'),
    products: count(ctx, 'SELECT COUNT(*) AS n FROM adheart_products'),
  }));

  api.get('/api/today', async (req) => {
    authOf(req);
    const lastRun = (source: string) => db.prepare(
      "SELECT * FROM sync_runs WHERE source = ? AND status = 'succeeded' ORDER BY started_at DESC, id DESC LIMIT 1",
    ).get(source) as { id: number; started_at: number; ended_at: number | null } | undefined;
    const g = lastRun('gads');
    const a = lastRun('adheart');
    const gRun = g?.id ?? -1;
    const aRun = a?.id ?? -1;
    const gadsTop = db.prepare(`SELECT gk, headline, domain, COALESCE(max_views, views) AS views, ad_count, domain_count
      FROM gads_cards WHERE run_id = ? ORDER BY COALESCE(max_views, views, 0) DESC, gk LIMIT 10`).all(gRun);
    const adheartTop = db.prepare(`SELECT product_key, title_orig, title_zh, domain, opportunity_score, advertiser_count
      FROM adheart_products WHERE run_id = ? ORDER BY opportunity_score DESC, product_key LIMIT 10`).all(aRun);
    return {
      ok: true,
      gads: {
        newCards: count(ctx, 'SELECT COUNT(*) AS n FROM gads_cards WHERE run_id = ?', gRun),
        newAds: count(ctx, 'SELECT COUNT(*) AS n FROM gads_ads WHERE run_id = ?', gRun),
        top: gadsTop,
      },
      adheart: {
        newProducts: count(ctx, 'SELECT COUNT(*) AS n FROM adheart_products WHERE run_id = ?', aRun),
        top: adheartTop,
      },
      sources: {
        gads: { at: g ? (g.ended_at ?? g.started_at) : null, runId: g?.id ?? null },
        adheart: { at: a ? (a.ended_at ?? a.started_at) : null, runId: a?.id ?? null },
      },
    };
  });
}
