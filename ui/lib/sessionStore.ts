// The one session of this tab: in memory, mirrored to sessionStorage; and the
// one place its loss is announced (by the API client and the heartbeat) and
// heard (by the app root).

export type SessionRecord = {
  employeeCode: string;
  deviceId: string;
  token: string;
  expiresAt: number;
  role: string;
};

export const SESSION_KEY = 'vantor.session';

let current: SessionRecord | null = null;

// A stored copy counts only when it is a JSON object with a token and an
// expiry that has not passed.
export function parseStoredSession(text: string | null | undefined, now: number): SessionRecord | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.token !== 'string' || o.token === '') return null;
  if (o.expiresAt === undefined || o.expiresAt === null || o.expiresAt === '') return null;
  const expiresAt = Number(o.expiresAt);
  if (!Number.isFinite(expiresAt) || expiresAt < now) return null;
  return {
    employeeCode: String(o.employeeCode ?? ''),
    deviceId: String(o.deviceId ?? ''),
    token: o.token,
    expiresAt,
    role: String(o.role ?? ''),
  };
}

export function loadStoredSession(now = Date.now()): SessionRecord | null {
  let text: string | null = null;
  try {
    text = window.sessionStorage.getItem(SESSION_KEY);
  } catch {
    text = null;
  }
  current = parseStoredSession(text, now);
  return current;
}

export function getSession(): SessionRecord | null {
  return current;
}

export function setSession(rec: SessionRecord): void {
  current = rec;
  try {
    window.sessionStorage.setItem(SESSION_KEY, JSON.stringify(rec));
  } catch {
    // memory only
  }
}

export function forgetStoredSession(): void {
  try {
    window.sessionStorage.removeItem(SESSION_KEY);
  } catch {
    // nothing stored anyway
  }
}

const dropListeners = new Set<() => void>();

/** Hears the record being dropped (the heartbeat stops then). */
export function onSessionDropped(listener: () => void): () => void {
  dropListeners.add(listener);
  return () => {
    dropListeners.delete(listener);
  };
}

export function dropSession(): void {
  current = null;
  forgetStoredSession();
  for (const l of [...dropListeners]) l();
}

/** Drops the record only while it is still `rec`; true when it did. */
export function dropSessionIf(rec: SessionRecord): boolean {
  if (current !== rec) return false;
  dropSession();
  return true;
}

type LossListener = (reason: string) => void;
const lossListeners = new Set<LossListener>();

/** Hears every announced loss until the returned function is called. */
export function onSessionLost(listener: LossListener): () => void {
  lossListeners.add(listener);
  return () => {
    lossListeners.delete(listener);
  };
}

export function announceSessionLost(reason: string): void {
  for (const l of [...lossListeners]) l(reason);
}
