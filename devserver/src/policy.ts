import type { Db } from './db.ts';

/** How a policy value is checked before it is stored. */
interface KeyRule {
  value: string;
  /** Inclusive numeric range; the value must be a number within it. */
  range?: [number, number];
  integer?: boolean;
  /** Numbers that may also be cleared (the empty text means "use the collector's default"). */
  clearable?: boolean;
  oneOf?: string[];
  maxLength?: number;
  /** Cannot be emptied or switched off from the console. */
  locked?: boolean;
}

const RULES: Record<string, KeyRule> = {
  // security policy
  max_devices_per_user: { value: '3', range: [1, 5], integer: true },
  max_sessions_per_user: { value: '3', range: [1, 5], integer: true },
  session_ttl_sec: { value: '28800', range: [60, 86400], integer: true },
  heartbeat_ttl_sec: { value: '90', range: [30, 600], integer: true },
  page_size_cap: { value: '100', range: [10, 200], integer: true },
  watermark_opacity: { value: '0.08', range: [0.02, 0.25] },
  min_client_version: { value: '', maxLength: 32 },
  remote_risk_action: { value: 'lock', oneOf: ['lock', 'revoke', 'alert'] },
  watermark_text: { value: '{name} {code} · {device} · {time} · 内部资料禁止外传', maxLength: 120, locked: true },
  export_enabled: { value: '1', oneOf: ['1', '0'] },
  idle_lock_sec: { value: '1800', range: [60, 86400], integer: true },
  capture_protect_levels: { value: 'L3', oneOf: ['L1', 'L2', 'L3'], locked: true },
  // collection settings
  collect_enabled: { value: '1', oneOf: ['1', '0'] },
  collect_time: { value: '06:00', maxLength: 5 },
  collect_sources: { value: 'adheart,gads', maxLength: 64 },
  collect_gads_domains: { value: '3000', range: [0, 100000], integer: true, clearable: true },
  collect_gads_max: { value: '200', range: [0, 10000], integer: true, clearable: true },
  collect_gads_concurrency: { value: '8', range: [0, 64], integer: true, clearable: true },
  collect_adheart_page_size: { value: '100', range: [0, 1000], integer: true, clearable: true },
  retention_detail_days: { value: '90', range: [0, 3650], integer: true, clearable: true },
  retention_raw_days: { value: '7', range: [0, 3650], integer: true, clearable: true },
  retention_backup_keep: { value: '3', range: [0, 100], integer: true, clearable: true },
  archive_enabled: { value: '0', oneOf: ['1', '0'] },
  archive_bucket: { value: 'vantor-archive-1250000000', maxLength: 128 },
  archive_region: { value: 'ap-hongkong', maxLength: 64 },
};

export const POLICY_KEYS = Object.keys(RULES);

export function seedPolicy(db: Db): void {
  const put = db.prepare('INSERT OR IGNORE INTO policy (key, value) VALUES (?, ?)');
  for (const [key, rule] of Object.entries(RULES)) put.run(key, rule.value);
}

export function readPolicy(db: Db): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of POLICY_KEYS) out[key] = RULES[key].value;
  for (const row of db.prepare('SELECT key, value FROM policy').all() as { key: string; value: string }[]) {
    if (row.key in RULES) out[row.key] = row.value;
  }
  return out;
}

/** A number from the policy, falling back to the default when a stored value is unusable. */
export function policyNumber(policy: Record<string, string>, key: string): number {
  const n = Number(policy[key]);
  return policy[key] !== '' && Number.isFinite(n) ? n : Number(RULES[key].value);
}

const TIME_RE = /^([01]\d|2[0-3]):[0-5]\d$/;

/** Checks one proposed value; answers the reason text when it is refused. */
export function checkPolicyValue(key: string, raw: unknown): { value: string } | { error: string; code: string } {
  const rule = RULES[key];
  if (!rule) return { code: 'E_BAD_KEY', error: `未知配置项 ${key}` };
  if (typeof raw !== 'string' && typeof raw !== 'number' && typeof raw !== 'boolean') {
    return { code: 'E_BAD_VALUE', error: `${key} 的值必须是文本` };
  }
  const value = typeof raw === 'boolean' ? (raw ? '1' : '0') : String(raw).trim();
  if (rule.locked && (value === '' || value === '0' || value.toLowerCase() === 'off')) {
    return { code: 'E_LOCKED_KEY', error: `${key} 是关键项，不能关闭或清空` };
  }
  if (rule.range) {
    if (value === '' && rule.clearable) return { value };
    const n = Number(value);
    const [lo, hi] = rule.range;
    if (value === '' || !Number.isFinite(n) || (rule.integer && !Number.isInteger(n)) || n < lo || n > hi) {
      return { code: 'E_BAD_VALUE', error: `${key} 应在 ${lo} 到 ${hi} 之间` };
    }
    return { value: String(n) };
  }
  if (rule.oneOf && !rule.oneOf.includes(value)) {
    return { code: 'E_BAD_VALUE', error: `${key} 只能是 ${rule.oneOf.join(' / ')}` };
  }
  if (rule.maxLength !== undefined && value.length > rule.maxLength) {
    return { code: 'E_BAD_VALUE', error: `${key} 最长 ${rule.maxLength} 个字符` };
  }
  if (key === 'collect_time' && value !== '' && !TIME_RE.test(value)) {
    return { code: 'E_BAD_VALUE', error: 'collect_time 应为 HH:MM' };
  }
  if (key === 'collect_sources' && value !== '') {
    const parts = value.split(',').map((s) => s.trim());
    if (parts.some((p) => p !== 'adheart' && p !== 'gads')) {
      return { code: 'E_BAD_VALUE', error: 'collect_sources 只能包含 adheart、gads' };
    }
  }
  return { value };
}
