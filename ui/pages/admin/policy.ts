// The security-policy form and the device rules of the administration console.

export type PolicyInput = 'number' | 'text' | 'select' | 'switch';
export type PolicyField = {
  key: string;
  label: string;
  input: PolicyInput;
  min?: number;
  max?: number;
  step?: number;
  /** Takes a whole form row. */
  wide?: boolean;
};

export const POLICY_FIELDS: PolicyField[] = [
  { key: 'max_devices_per_user', label: '每人设备数', input: 'number', min: 1, max: 5 },
  { key: 'max_sessions_per_user', label: '每人会话数', input: 'number', min: 1, max: 5 },
  { key: 'session_ttl_sec', label: '会话时长(秒)', input: 'number', min: 60, max: 86400 },
  { key: 'heartbeat_ttl_sec', label: '心跳超时(秒)', input: 'number', min: 30, max: 600 },
  { key: 'page_size_cap', label: '单页上限', input: 'number', min: 10, max: 200 },
  { key: 'watermark_opacity', label: '水印透明度', input: 'number', min: 0.02, max: 0.25, step: 0.01 },
  { key: 'min_client_version', label: '最低客户端版本', input: 'text' },
  { key: 'remote_risk_action', label: '远程风险动作', input: 'select' },
  { key: 'watermark_text', label: '水印文案（支持 {name} {code} {device} {time}）', input: 'text', wide: true },
  { key: 'export_enabled', label: '允许导出（0=禁）', input: 'switch', wide: true },
];

export const RISK_ACTIONS = [
  { value: 'lock', label: '锁定' },
  { value: 'revoke', label: '撤销会话' },
  { value: 'alert', label: '仅告警' },
];

export type FormValues = Record<string, string | number | boolean | null | undefined>;

/** Form values for a policy read from the server. */
export function policyFormValues(policy: Record<string, unknown> | null | undefined): FormValues {
  const out: FormValues = {};
  const p = policy ?? {};
  for (const f of POLICY_FIELDS) {
    const v = p[f.key];
    if (f.input === 'switch') {
      out[f.key] = String(v ?? '') === '1';
      continue;
    }
    if (v === null || v === undefined) continue;
    if (f.input === 'number') {
      const n = typeof v === 'number' ? v : String(v).trim() === '' ? NaN : Number(v);
      if (Number.isFinite(n)) out[f.key] = n;
    } else {
      out[f.key] = String(v);
    }
  }
  return out;
}

/** The `changes` of a save: every filled value as text, the switch as "1" or "0". */
export function policyChanges(values: FormValues): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of POLICY_FIELDS) {
    const v = values[f.key];
    if (f.input === 'switch') {
      out[f.key] = v === true || v === 1 || v === '1' ? '1' : '0';
      continue;
    }
    if (v === null || v === undefined) continue;
    out[f.key] = String(v);
  }
  return out;
}

export type DeviceAction = 'approve' | 'revoke' | 'restore';

/** Buttons a device row offers, in their order. */
export function deviceActions(status: unknown): DeviceAction[] {
  const out: DeviceAction[] = [];
  if (status === 'pending') out.push('approve');
  if (status !== 'revoked') out.push('revoke');
  else out.push('restore');
  return out;
}

export function deviceStatusColor(status: unknown): 'success' | 'processing' | 'error' | 'default' {
  return status === 'approved' ? 'success' : status === 'pending' ? 'processing' : status === 'revoked' ? 'error' : 'default';
}

/** Error toast text of a refused call. */
export function refusalText(ans: { code?: unknown; hint?: unknown }, fallback: string): string {
  const code = ans.code ? String(ans.code) : fallback;
  return ans.hint ? `${code} · ${ans.hint}` : code;
}

export function appliedCount(applied: unknown): number {
  return applied && typeof applied === 'object' ? Object.keys(applied).length : 0;
}
