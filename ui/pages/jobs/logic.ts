// Pure pieces of the jobs page: state colours, run durations, job progress.

export type TagColor = 'default' | 'processing' | 'success' | 'error' | 'warning';

const STATE_COLORS: Record<string, TagColor> = {
  queued: 'default',
  skipped: 'default',
  running: 'processing',
  succeeded: 'success',
  ok: 'success',
  failed: 'error',
  canceled: 'warning',
  interrupted: 'warning',
  partial: 'warning',
};

export function stateColor(state: unknown): TagColor {
  return STATE_COLORS[String(state ?? '')] ?? 'default';
}

/** States after which a followed job's lists are reloaded. */
export function isFinished(state: unknown): boolean {
  return state === 'succeeded' || state === 'failed' || state === 'canceled';
}

function absent(v: unknown): boolean {
  return v === null || v === undefined || v === '';
}

/** "耗时" of a sync run. */
export function runDuration(startedAt: unknown, endedAt: unknown): string {
  if (absent(endedAt)) return '进行中';
  const ms = Number(endedAt) - Number(startedAt);
  if (absent(startedAt) || !Number.isFinite(ms)) return '-';
  return `${Math.round(ms / 60000)} 分`;
}

/** Parses a JSON text into an object; anything else gives the empty object. */
export function parseObject(text: unknown): Record<string, any> {
  if (typeof text !== 'string' || text === '') return {};
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export type Progress = { phase?: unknown; current?: unknown; total?: unknown; pct?: unknown; etaSec?: unknown };

function count(v: unknown): string {
  return absent(v) ? '0' : String(v);
}

export function progressLine(p: Progress): string {
  let line = `${absent(p.phase) ? '-' : String(p.phase)} · ${count(p.current)}/${count(p.total)}`;
  line += absent(p.pct) ? ' · 不确定进度' : ` · ${p.pct}%`;
  const eta = Number(p.etaSec);
  if (!absent(p.etaSec) && eta !== 0 && Number.isFinite(eta)) line += ` · 剩余约 ${Math.round(eta / 60)} 分钟`;
  return line;
}

/** Fill of the progress bar in percent, 0 to 100. */
export function progressPct(p: Progress): number {
  const n = typeof p.pct === 'number' ? p.pct : typeof p.pct === 'string' && p.pct.trim() !== '' ? Number(p.pct) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.max(0, Math.min(100, n));
}

export type JobEvent = { type?: unknown; payload?: unknown };
export type EventItem = { color: 'red' | 'green' | 'blue'; text: string };

/** The last eight events as timeline entries. */
export function eventItems(events: unknown): EventItem[] {
  if (!Array.isArray(events)) return [];
  return (events as JobEvent[]).slice(-8).map((ev) => {
    const type = String(ev?.type ?? '');
    const payload = parseObject(ev?.payload);
    const what = [payload.line, payload.phase, payload.path].find((v) => !absent(v)) ?? '';
    return {
      color: type === 'error' ? 'red' : type === 'done' ? 'green' : 'blue',
      text: `[${type}] ${String(what).slice(0, 70)}`,
    };
  });
}

/** The `params` of a new job: only what was filled in. */
export function jobParams(domain: unknown, max: unknown): Record<string, string | number> {
  const params: Record<string, string | number> = {};
  if (typeof domain === 'string' && domain.trim() !== '') params.domain = domain.trim();
  if (typeof max === 'number' && Number.isFinite(max)) params.max = max;
  return params;
}

/** `started_at` of the newest run of a source (runs come newest first). */
export function lastRunAt(runs: { source?: unknown; started_at?: unknown }[], source: string): unknown {
  return runs.find((r) => r.source === source)?.started_at;
}
