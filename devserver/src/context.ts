import type { ServerConfig } from './config.ts';
import type { Db } from './db.ts';
import type { Verifier } from './auth.ts';
import type { Engine } from './engine.ts';

/** What every route module is handed: the store, the settings and the shared services. */
export interface AppContext {
  db: Db;
  config: ServerConfig;
  verifier: Verifier;
  engine: Engine;
}

declare module 'fastify' {
  interface FastifyContextConfig {
    /** Route answers without a session (registration, session opening, health, pictures). */
    public?: boolean;
  }
}
