import type { Db } from './db.ts';
import type { ServerConfig } from './config.ts';

export class Engine {
  constructor(readonly db: Db, readonly config: ServerConfig) {}
  start(): void {}
  stop(): void {}
}
