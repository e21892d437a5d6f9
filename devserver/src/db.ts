import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';

export type Db = Database.Database;

const SCHEMA = `
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS employees (
  code TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  employee_code TEXT NOT NULL REFERENCES employees(code),
  device_name TEXT NOT NULL,
  pubkey_pem TEXT NOT NULL,
  fp TEXT NOT NULL,
  backend TEXT NOT NULL,
  tpm_backed INTEGER NOT NULL,
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER,
  UNIQUE (employee_code, fp)
);

CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  employee_code TEXT NOT NULL,
  device_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  last_heartbeat INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  end_reason TEXT
);
CREATE INDEX IF NOT EXISTS sessions_device ON sessions(device_id);

CREATE TABLE IF NOT EXISTS nonces (
  device_id TEXT NOT NULL,
  nonce TEXT NOT NULL,
  seen_at INTEGER NOT NULL,
  PRIMARY KEY (device_id, nonce)
);
CREATE INDEX IF NOT EXISTS nonces_seen ON nonces(seen_at);

CREATE TABLE IF NOT EXISTS policy (key TEXT PRIMARY KEY, value TEXT NOT NULL);

CREATE TABLE IF NOT EXISTS audit (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  detail TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS domains (
  root TEXT PRIMARY KEY,
  ads_count INTEGER NOT NULL,
  ar_cnt INTEGER NOT NULL,
  ecom INTEGER,
  tags TEXT NOT NULL,
  last_seen INTEGER
);

CREATE TABLE IF NOT EXISTS gads_cards (
  gk TEXT PRIMARY KEY,
  id TEXT NOT NULL,
  format TEXT NOT NULL,
  lang TEXT,
  headline TEXT,
  advertiser TEXT,
  domain TEXT,
  domain_count INTEGER NOT NULL,
  ad_count INTEGER NOT NULL,
  views INTEGER,
  max_views INTEGER,
  max_delta_last INTEGER,
  max_delta_first INTEGER,
  delta_invalid INTEGER NOT NULL DEFAULT 0,
  upload_date TEXT,
  publish_date TEXT,
  channel TEXT,
  duration_text TEXT,
  thumb TEXT,
  video_id TEXT,
  landing TEXT,
  ad_detail TEXT,
  ar_id TEXT,
  copy_desc TEXT,
  copy_long TEXT,
  media_state TEXT NOT NULL,
  variation TEXT,
  last_shown TEXT,
  first_collected TEXT NOT NULL,
  run_id INTEGER,
  rank INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS gads_cards_first ON gads_cards(first_collected);

CREATE TABLE IF NOT EXISTS gads_card_domains (
  gk TEXT NOT NULL,
  domain TEXT NOT NULL,
  pos INTEGER NOT NULL,
  PRIMARY KEY (gk, domain)
);
CREATE INDEX IF NOT EXISTS gads_card_domains_domain ON gads_card_domains(domain);

CREATE TABLE IF NOT EXISTS gads_ads (
  ad_id TEXT PRIMARY KEY,
  gk TEXT NOT NULL,
  ar_id TEXT NOT NULL,
  domain TEXT NOT NULL,
  lang TEXT,
  collect_date TEXT NOT NULL,
  run_id INTEGER
);
CREATE INDEX IF NOT EXISTS gads_ads_gk ON gads_ads(gk, collect_date);

CREATE TABLE IF NOT EXISTS adheart_products (
  product_key TEXT PRIMARY KEY,
  title_orig TEXT,
  title_zh TEXT,
  domain TEXT,
  thumb_url TEXT,
  media_type TEXT,
  adheart_link TEXT,
  meta_link TEXT,
  canonical_url TEXT,
  selection_rank INTEGER,
  opportunity_score REAL,
  trend_score REAL,
  validation_score REAL,
  market_signal_score REAL,
  history_segment TEXT,
  entry_reason TEXT,
  segment_label TEXT,
  price_text TEXT,
  creation_date TEXT,
  active_from TEXT,
  active_to TEXT,
  ad_copy TEXT,
  advertiser_count INTEGER,
  ad_count INTEGER,
  creative_count INTEGER,
  active_ad_ratio REAL,
  ad_ids TEXT,
  run_id INTEGER
);

CREATE TABLE IF NOT EXISTS fav_folders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  employee_code TEXT NOT NULL,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (employee_code, name)
);

CREATE TABLE IF NOT EXISTS fav_items (
  folder_id INTEGER NOT NULL REFERENCES fav_folders(id) ON DELETE CASCADE,
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (folder_id, target_type, target_id)
);
CREATE INDEX IF NOT EXISTS fav_items_target ON fav_items(target_type, target_id);

CREATE TABLE IF NOT EXISTS jobs (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  engine TEXT NOT NULL,
  state TEXT NOT NULL,
  params_json TEXT NOT NULL,
  progress_json TEXT,
  employee_code TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  started_at INTEGER,
  ended_at INTEGER,
  error TEXT
);

CREATE TABLE IF NOT EXISTS job_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL,
  ts INTEGER NOT NULL,
  type TEXT NOT NULL,
  payload TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS job_events_job ON job_events(job_id, id);

CREATE TABLE IF NOT EXISTS reports (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  job_id TEXT
);

CREATE TABLE IF NOT EXISTS sync_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  status TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  new_rows INTEGER NOT NULL DEFAULT 0,
  total_rows INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  log_path TEXT,
  skip_collect INTEGER NOT NULL DEFAULT 0,
  pid INTEGER
);
`;

export function openDb(dataDir: string): Db {
  fs.mkdirSync(dataDir, { recursive: true });
  const db = new Database(path.join(dataDir, 'vantor.db'));
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = NORMAL');
  db.pragma('foreign_keys = ON');
  db.exec(SCHEMA);
  return db;
}

export function getMeta(db: Db, key: string): string | undefined {
  const row = db.prepare('SELECT value FROM meta WHERE key = ?').get(key) as { value: string } | undefined;
  return row?.value;
}

export function setMeta(db: Db, key: string, value: string): void {
  db.prepare('INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value').run(key, value);
}

export function audit(db: Db, now: number, actor: string, action: string, target: string, detail: string): void {
  db.prepare('INSERT INTO audit (ts, actor, action, target, detail) VALUES (?, ?, ?, ?, ?)').run(now, actor, action, target, detail);
}
