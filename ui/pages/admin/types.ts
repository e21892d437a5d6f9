// Rows of the administration tabs, as the API server lists them.

export type Device = {
  id: string;
  employee_code?: string;
  employee_name?: string;
  device_name?: string;
  tpm_backed?: boolean;
  status?: string;
  created_at?: string | number;
  last_seen_at?: string | number | null;
};
export type Session = {
  id: string;
  employee_name?: string;
  device_name?: string;
  created_at?: string | number;
  expires_at?: string | number;
  last_heartbeat?: string | number;
  revoked?: boolean;
};
export type AuditEntry = { id: string | number; ts?: string | number; action?: string; target?: string; detail?: string };
