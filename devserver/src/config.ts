import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVER_ROOT = path.resolve(here, '..');

export interface ServerConfig {
  host: string;
  port: number;
  dataDir: string;
  /** Signed update manifests and their packages (files/). */
  updatesDir: string;
  /** Directory of the built client UI; served at the server's own origin. */
  distDir: string;
  autoApprove: boolean;
  /** Speed factor of the job and sync engines: 1 is demo pace, larger is faster. */
  jobSpeed: number;
  /** Allowed clock skew of signed requests, milliseconds. */
  tsWindowMs: number;
  /** Extra origins answered with CORS headers, besides the shell's own. */
  corsOrigins: string[];
  logLevel: string;
  /** Clock, milliseconds since 1970; tests replace it. */
  now: () => number;
}

function flag(value: string | undefined, fallback: boolean): boolean {
  if (value === undefined || value.trim() === '') return fallback;
  return !['0', 'false', 'no', 'off'].includes(value.trim().toLowerCase());
}

function positive(value: string | undefined, fallback: number): number {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export function configFromEnv(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  return {
    host: env.HOST?.trim() || '127.0.0.1',
    port: Math.trunc(positive(env.PORT, 8710)),
    dataDir: path.resolve(env.VANTOR_DATA_DIR?.trim() || path.join(SERVER_ROOT, 'data')),
    updatesDir: path.resolve(env.VANTOR_UPDATES_DIR?.trim() || path.join(SERVER_ROOT, 'updates')),
    distDir: path.resolve(env.VANTOR_DIST_DIR?.trim() || path.join(SERVER_ROOT, '..', 'dist')),
    autoApprove: flag(env.VANTOR_AUTO_APPROVE, true),
    jobSpeed: positive(env.VANTOR_JOB_SPEED, 1),
    tsWindowMs: positive(env.VANTOR_TS_WINDOW_SEC, 300) * 1000,
    corsOrigins: (env.VANTOR_CORS_ORIGINS ?? '').split(',').map((s) => s.trim()).filter(Boolean),
    logLevel: env.VANTOR_LOG?.trim() || 'info',
    now: () => Date.now(),
  };
}
