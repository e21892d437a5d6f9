import type { ServerConfig } from './config.ts';
import { audit, type Db } from './db.ts';
import { ApiError } from './envelope.ts';
import { Rng, utcDay } from './rng.ts';
import { insertCard, insertProduct } from './seed-content.ts';
import { randomId } from './signing.ts';

export const JOB_KINDS = ['deep', 'rpc', 'batch', 'screener', 'adheart'];
export const JOB_ENGINES = ['gac2_single', 'gac2_batch', 'ar_screener', 'adheart'];
const MAX_RUNNING_JOBS = 2;

interface Phase {
  name: string;
  /** Work units, one per tick. */
  units: number;
  /** Shown total (items) for the phase; absent for phases of unknown length. */
  total?: number;
}

interface JobState {
  id: string;
  phases: Phase[];
  phase: number;
  unit: number;
  failAt?: { phase: number; unit: number; line: string };
  domain: string;
  engine: string;
}

interface RunState {
  id: number;
  source: string;
  phases: Phase[];
  phase: number;
  unit: number;
}

/** Time in ms of one tick at speed 1; the whole job lasts a few dozen ticks. */
const BASE_TICK_MS = 1000;

function pathSafe(text: string): string {
  return text.replace(/[^A-Za-z0-9.-]+/g, '_').slice(0, 60) || 'batch';
}

/**
 * Drives queued jobs and sync runs through their phases on one timer. Progress goes to the
 * database on every step, so any request sees the current state.
 */
export class Engine {
  private timer: NodeJS.Timeout | undefined;
  private readonly jobs = new Map<string, JobState>();
  private readonly runs = new Map<number, RunState>();
  readonly tickMs: number;

  constructor(private readonly db: Db, private readonly config: ServerConfig) {
    this.tickMs = Math.max(2, Math.round(BASE_TICK_MS / config.jobSpeed));
  }

  start(): void {
    const now = this.config.now();
    // Work that was under way when the server stopped does not resume by itself.
    this.db.prepare("UPDATE jobs SET state = 'interrupted', ended_at = ? WHERE state IN ('running', 'queued')").run(now);
    this.db.prepare("UPDATE sync_runs SET status = 'interrupted', ended_at = ?, error = '服务端重启，运行中断' WHERE status = 'running'").run(now);
    this.timer = setInterval(() => this.tick(), this.tickMs);
    this.timer.unref();
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = undefined;
  }

  // ---- jobs ----

  createJob(kind: string, engine: string, params: { domain?: string; max?: number }, employee: string): string {
    const now = this.config.now();
    const id = `job_${utcDay(now).replaceAll('-', '')}_${randomId('').slice(0, 8)}`;
    this.db.prepare(`INSERT INTO jobs (id, kind, engine, state, params_json, progress_json, employee_code, created_at)
      VALUES (?, ?, ?, 'queued', ?, ?, ?, ?)`).run(id, kind, engine, JSON.stringify(params), JSON.stringify({ phase: 'queued', current: 0, total: 0 }), employee, now);
    this.event(id, 'queued', { line: `已入队：${kind} / ${engine}${params.domain ? ' / ' + params.domain : ''}` });
    audit(this.db, now, employee, 'job.create', id, JSON.stringify({ kind, engine, params }));
    return id;
  }

  cancelJob(id: string, employee: string): void {
    const row = this.db.prepare('SELECT state FROM jobs WHERE id = ?').get(id) as { state: string } | undefined;
    if (!row) throw new ApiError(404, 'E_NOT_FOUND', '没有这个任务');
    if (row.state !== 'queued' && row.state !== 'running') throw new ApiError(409, 'E_JOB_DONE', `任务已结束（${row.state}）`);
    const now = this.config.now();
    this.jobs.delete(id);
    this.db.prepare("UPDATE jobs SET state = 'canceled', ended_at = ? WHERE id = ?").run(now, id);
    this.event(id, 'log', { line: '任务已取消' });
    audit(this.db, now, employee, 'job.cancel', id, '');
  }

  private plan(id: string): JobState {
    const row = this.db.prepare('SELECT engine, params_json FROM jobs WHERE id = ?').get(id) as { engine: string; params_json: string };
    const params = JSON.parse(row.params_json) as { domain?: string; max?: number };
    const max = Math.max(1, Math.min(5000, params.max ?? 200));
    const domain = params.domain ?? '';
    const collectUnits = Math.max(5, Math.min(40, Math.ceil(max / 10)));
    const phases: Phase[] = row.engine === 'adheart'
      ? [{ name: 'login', units: 3 }, { name: 'fetch', units: collectUnits, total: max }, { name: 'score', units: 6, total: 6 }, { name: 'export', units: 2, total: 2 }]
      : row.engine === 'ar_screener'
        ? [{ name: 'resolve', units: 3 }, { name: 'screen', units: collectUnits, total: max }, { name: 'report', units: 2, total: 2 }]
        : [{ name: 'resolve', units: 4 }, { name: 'collect', units: collectUnits, total: max }, { name: 'merge', units: 5, total: 5 }, { name: 'report', units: 2, total: 2 }];
    const state: JobState = { id, phases, phase: 0, unit: 0, domain, engine: row.engine };
    // A domain with "fail" in its name lets the failure path be shown on demand.
    if (/fail/i.test(domain)) state.failAt = { phase: 1, unit: Math.floor(collectUnits / 2), line: `${domain} 采集失败：目标返回 HTTP 429（限流），已重试 3 次` };
    return state;
  }

  private progress(s: { phases: Phase[]; phase: number; unit: number }) {
    const p = s.phases[s.phase];
    const doneUnits = s.phases.slice(0, s.phase).reduce((n, x) => n + x.units, 0) + s.unit;
    const allUnits = s.phases.reduce((n, x) => n + x.units, 0);
    const out: Record<string, unknown> = {
      phase: p.name,
      current: p.total === undefined ? 0 : Math.round((s.unit / p.units) * p.total),
      total: p.total ?? 0,
    };
    // Phases of unknown length report no percentage.
    if (p.total !== undefined) out.pct = Math.round((doneUnits / allUnits) * 100);
    out.etaSec = Math.round(((allUnits - doneUnits) * this.tickMs) / 1000);
    return out;
  }

  private event(jobId: string, type: string, payload: Record<string, unknown>): void {
    this.db.prepare('INSERT INTO job_events (job_id, ts, type, payload) VALUES (?, ?, ?, ?)').run(jobId, this.config.now(), type, JSON.stringify(payload));
  }

  private stepJob(s: JobState): void {
    const now = this.config.now();
    if (s.failAt && s.phase === s.failAt.phase && s.unit === s.failAt.unit) {
      this.jobs.delete(s.id);
      this.event(s.id, 'error', { line: s.failAt.line });
      this.db.prepare("UPDATE jobs SET state = 'failed', ended_at = ?, error = ?, progress_json = ? WHERE id = ?")
        .run(now, s.failAt.line, JSON.stringify(this.progress(s)), s.id);
      return;
    }
    s.unit++;
    const phase = s.phases[s.phase];
    if (s.unit % 5 === 0 && phase.total !== undefined) {
      this.event(s.id, 'log', { line: `${phase.name}: ${Math.round((s.unit / phase.units) * phase.total)}/${phase.total}` });
    }
    if (s.unit >= phase.units) {
      if (s.phase === s.phases.length - 1) {
        this.finishJob(s);
        return;
      }
      s.phase++;
      s.unit = 0;
      this.event(s.id, 'phase', { phase: s.phases[s.phase].name });
    }
    this.db.prepare('UPDATE jobs SET progress_json = ? WHERE id = ?').run(JSON.stringify(this.progress(s)), s.id);
  }

  private finishJob(s: JobState): void {
    const now = this.config.now();
    this.jobs.delete(s.id);
    const ext = s.engine === 'adheart' ? 'csv' : 'html';
    const path = `reports/${s.engine}-${pathSafe(s.domain)}-${s.id.slice(4)}.${ext}`;
    const collected = s.phases[1]?.total ?? 0;
    this.db.transaction(() => {
      this.event(s.id, 'file', { path });
      this.event(s.id, 'done', { line: `完成，共 ${collected} 条` });
      this.db.prepare("UPDATE jobs SET state = 'succeeded', ended_at = ?, progress_json = ? WHERE id = ?")
        .run(now, JSON.stringify({ phase: 'done', current: collected, total: collected, pct: 100, etaSec: 0 }), s.id);
      this.db.prepare('INSERT INTO reports (id, kind, path, created_at, job_id) VALUES (?, ?, ?, ?, ?)').run(randomId('rep_'), ext, path, now, s.id);
    })();
  }

  private startQueued(): void {
    const running = (this.db.prepare("SELECT COUNT(*) AS n FROM jobs WHERE state = 'running'").get() as { n: number }).n;
    if (running >= MAX_RUNNING_JOBS) return;
    const next = this.db.prepare("SELECT id FROM jobs WHERE state = 'queued' ORDER BY created_at, id LIMIT ?").all(MAX_RUNNING_JOBS - running) as { id: string }[];
    for (const { id } of next) {
      const s = this.plan(id);
      this.jobs.set(id, s);
      this.db.prepare("UPDATE jobs SET state = 'running', started_at = ?, progress_json = ? WHERE id = ?").run(this.config.now(), JSON.stringify(this.progress(s)), id);
      this.event(id, 'phase', { phase: s.phases[0].name });
    }
  }

  // ---- daily sync ----

  startSync(sources: string[], skipCollect: boolean, actor: string): { pid: number; runIds: number[] } {
    const now = this.config.now();
    const busy = this.db.prepare("SELECT source FROM sync_runs WHERE status = 'running' AND source IN (SELECT value FROM json_each(?))").all(JSON.stringify(sources)) as { source: string }[];
    if (busy.length) throw new ApiError(409, 'E_SYNC_BUSY', `${busy.map((b) => b.source).join(',')} 正在同步，等它跑完再试`);
    const pid = 20000 + Math.floor(Math.random() * 40000);
    const stamp = new Date(now).toISOString().replace(/[-:]/g, '').slice(0, 15).replace('T', '-');
    const runIds: number[] = [];
    this.db.transaction(() => {
      for (const source of sources) {
        const res = this.db.prepare(`INSERT INTO sync_runs (source, status, started_at, new_rows, total_rows, log_path, skip_collect, pid)
          VALUES (?, 'running', ?, 0, 0, ?, ?, ?)`).run(source, now, `logs/daily-${stamp}.log`, skipCollect ? 1 : 0, pid);
        const id = Number(res.lastInsertRowid);
        runIds.push(id);
        const phases: Phase[] = skipCollect ? [{ name: 'import', units: 4 }] : [{ name: 'collect', units: 10 }, { name: 'import', units: 4 }];
        this.runs.set(id, { id, source, phases, phase: 0, unit: 0 });
      }
      audit(this.db, now, actor, 'sync.run', sources.join(','), `pid=${pid}${skipCollect ? ' · 只入库' : ''}`);
    })();
    return { pid, runIds };
  }

  private stepRun(r: RunState): void {
    r.unit++;
    if (r.unit < r.phases[r.phase].units) return;
    if (r.phase < r.phases.length - 1) {
      r.phase++;
      r.unit = 0;
      return;
    }
    this.runs.delete(r.id);
    this.finishRun(r);
  }

  /** A finished run brings in new rows, found by the list, today and stats endpoints. */
  private finishRun(r: RunState): void {
    const now = this.config.now();
    const today = utcDay(now);
    const skip = (this.db.prepare('SELECT skip_collect AS s FROM sync_runs WHERE id = ?').get(r.id) as { s: number }).s === 1;
    const rng = new Rng(r.id * 7919 + now % 100000);
    const domains = (this.db.prepare('SELECT root FROM domains ORDER BY ads_count DESC').all() as { root: string }[]).map((d) => d.root);
    const count = skip ? rng.int(1, 4) : rng.int(6, 16);
    this.db.transaction(() => {
      if (r.source === 'gads') {
        const base = (this.db.prepare('SELECT COUNT(*) AS n FROM gads_cards').get() as { n: number }).n;
        for (let i = 0; i < count; i++) {
          insertCard(this.db, { rng, index: base + i, baseDay: today, domains, firstCollected: today, runId: r.id }, () => r.id);
        }
        this.db.prepare(`UPDATE domains SET
            ads_count = (SELECT COUNT(*) FROM gads_ads a WHERE a.domain = domains.root),
            ar_cnt = (SELECT COUNT(DISTINCT ar_id) FROM gads_ads a WHERE a.domain = domains.root),
            last_seen = ?
          WHERE root IN (SELECT domain FROM gads_ads WHERE run_id = ?)`).run(now, r.id);
      } else {
        const base = (this.db.prepare('SELECT COUNT(*) AS n FROM adheart_products').get() as { n: number }).n;
        for (let i = 0; i < count; i++) insertProduct(this.db, { rng, index: base + i, baseDay: today, domains, runId: r.id, fresh: true });
      }
      const table = r.source === 'gads' ? 'gads_cards' : 'adheart_products';
      const total = (this.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;
      this.db.prepare("UPDATE sync_runs SET status = 'succeeded', ended_at = ?, new_rows = ?, total_rows = ? WHERE id = ?").run(now, count, total, r.id);
    })();
  }

  tick(): void {
    try {
      this.startQueued();
      for (const s of [...this.jobs.values()]) this.stepJob(s);
      for (const r of [...this.runs.values()]) this.stepRun(r);
    } catch (err) {
      // A broken step must not stop the timer for everything else.
      process.stderr.write(`[vantor-devserver] engine step failed: ${(err as Error).message}\n`);
    }
  }
}
