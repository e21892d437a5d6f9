import type { Db } from './db.ts';
import { DAY_MS, Rng, dayText, utcDay } from './rng.ts';

// Word lists for plausible advertisement data; the generator is seeded, so every
// machine gets the same rows (only the dates follow the day of seeding).
const DOMAIN_HEADS = ['glow', 'nova', 'urban', 'lumi', 'peak', 'zen', 'bloom', 'swift', 'pure', 'vivid', 'koala', 'orbit', 'maple', 'coral', 'atlas', 'ember', 'haven', 'pixel', 'sonic', 'terra'];
const DOMAIN_TAILS = ['shop', 'wear', 'home', 'gear', 'deals', 'store', 'labs', 'fit', 'beauty', 'pets', 'kitchen', 'outdoor', 'tech', 'style', 'baby'];
const TLDS = ['com', 'com', 'com', 'shop', 'store', 'co', 'net', 'io', 'us', 'de'];
const TAGS = ['服装', '美妆', '家居', '3C', '宠物', '户外', '母婴', '厨具', '健身', '饰品', '独立站', 'Shopify', 'COD', '高客单'];
const COMPANIES = ['Nova Retail LLC', 'Bright Path Commerce', 'Lumi Goods Ltd', 'Peakline Trading', 'Zenith Direct', 'Coral Bay Brands', 'Atlas Supply Co', 'Haven Home Inc', 'Pixel Gear GmbH', 'Terra Outfitters', 'Swift Deals SL', 'Maple & Co', '深圳市星河电子商务有限公司', '杭州云帆贸易有限公司'];
const CHANNELS = ['GlowShop Official', 'Urban Daily', 'Nova Reviews', 'Peak Outdoor TV', 'Zen Living', 'Pet Lovers Hub', 'TechUnbox', 'Kitchen Magic', 'FitLab', 'Beauty Secrets'];
const PRODUCTS_EN = ['Posture Corrector', 'LED Sunset Lamp', 'Portable Blender', 'Wireless Earbuds', 'Heated Jacket', 'Pet Hair Remover', 'Smart Watch', 'Massage Gun', 'Non-stick Pan Set', 'Car Vacuum', 'Hair Straightener', 'Yoga Mat', 'Baby Monitor', 'Foldable Drone', 'Air Fryer'];
const HOOKS: Record<string, string[]> = {
  en: ['50% OFF Today Only: {p}', 'Why Everyone Is Buying This {p}', 'The {p} Doctors Recommend', 'Free Shipping on the New {p}', '{p} — Sold Out 3 Times'],
  de: ['Nur heute 50 % Rabatt: {p}', 'Der neue {p} ist da', 'Kostenloser Versand für {p}'],
  es: ['Hoy 50 % de descuento: {p}', 'El {p} que todos quieren', 'Envío gratis en {p}'],
  fr: ['-50 % aujourd’hui : {p}', 'Le {p} dont tout le monde parle', 'Livraison gratuite : {p}'],
  ja: ['本日限定50%オフ：{p}', '話題の{p}が再入荷', '送料無料：{p}'],
  pt: ['Só hoje 50% OFF: {p}', 'O {p} que virou febre', 'Frete grátis no {p}'],
  zh: ['今日五折：{p}', '爆款{p}再次到货', '包邮直达：{p}'],
};
const LANGS = ['en', 'en', 'en', 'en', 'de', 'es', 'fr', 'ja', 'pt', 'zh'];
const ZH_PRODUCTS: Record<string, string> = {
  'Posture Corrector': '驼背矫正带', 'LED Sunset Lamp': 'LED 日落灯', 'Portable Blender': '便携榨汁杯', 'Wireless Earbuds': '无线耳机',
  'Heated Jacket': '加热夹克', 'Pet Hair Remover': '宠物除毛器', 'Smart Watch': '智能手表', 'Massage Gun': '筋膜枪', 'Non-stick Pan Set': '不粘锅套装',
  'Car Vacuum': '车载吸尘器', 'Hair Straightener': '直发夹', 'Yoga Mat': '瑜伽垫', 'Baby Monitor': '婴儿监视器', 'Foldable Drone': '折叠无人机', 'Air Fryer': '空气炸锅',
};

/** Strings that must reach the page as plain text, never as markup. */
export const HOSTILE = [
  '<script>alert("xss")</script>限时五折',
  '<img src=x onerror=alert(1)> Free Shipping',
  '"><svg/onload=alert(document.cookie)>',
  '</textarea><b onmouseover=alert(1)>bold</b> & "quotes" \'single\'',
];

const YT_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const HEX = '0123456789abcdef';
const DIGITS = '0123456789';

export interface SeedWorld {
  baseDay: string;
  domains: string[];
}

function makeDomains(rng: Rng, n: number): string[] {
  const out = new Set<string>();
  while (out.size < n) {
    const name = rng.pick(DOMAIN_HEADS) + rng.pick(DOMAIN_TAILS) + (rng.chance(0.3) ? String(rng.int(1, 99)) : '');
    out.add(`${name}.${rng.pick(TLDS)}`);
  }
  return [...out];
}

/** Skewed choice: a few domains carry most of the advertisements, as in real data. */
function skewed<T>(rng: Rng, items: readonly T[]): T {
  return items[Math.min(items.length - 1, Math.floor(items.length * Math.pow(rng.next(), 1.8)))];
}

export interface CardSeed {
  rng: Rng;
  index: number;
  baseDay: string;
  domains: string[];
  firstCollected: string;
  runId: number | null;
  hostile?: string;
}

/** Inserts one G Ads card with its raw advertisements and domains; used by seeding and by sync runs. */
export function insertCard(db: Db, s: CardSeed, runOfDay: (day: string) => number | null): { ads: number } {
  const { rng, baseDay } = s;
  const roll = rng.next();
  const format = roll < 0.45 ? 'video' : roll < 0.8 ? 'image' : 'text';
  const lang = rng.chance(0.06) ? null : rng.pick(LANGS);
  const product = rng.pick(PRODUCTS_EN);
  const productText = lang === 'zh' ? ZH_PRODUCTS[product] : product;
  let headline: string | null = rng.pick(HOOKS[lang ?? 'en']).replace('{p}', productText);
  if (rng.chance(0.03)) headline = null;
  if (s.hostile) headline = s.hostile;
  const ar = 'AR' + rng.chars(DIGITS, 20);
  const domainCount = rng.chance(0.6) ? rng.int(1, 2) : rng.chance(0.7) ? rng.int(3, 6) : rng.int(7, 18);
  const cardDomains = new Set<string>();
  while (cardDomains.size < domainCount) cardDomains.add(skewed(rng, s.domains));
  const domList = [...cardDomains];
  const adCount = rng.chance(0.7) ? rng.int(1, 6) : rng.int(7, 40);
  const videoId = rng.chars(YT_ALPHABET, 11);
  const gk = format === 'video' ? videoId : 'CR' + rng.chars(DIGITS, 18);
  const views = format === 'video' ? Math.round(rng.lognormal(40_000, 2.2)) : null;
  const maxViews = views === null ? null : views + (rng.chance(0.4) ? rng.int(0, Math.max(1, Math.round(views * 0.3))) : 0);
  const deltaInvalid = views !== null && rng.chance(0.08);
  const deltaLast = views === null ? null : Math.round((rng.next() - 0.15) * views * 0.12);
  const deltaFirst = views === null ? null : Math.round((rng.next() - 0.05) * views * 0.6);
  const upload = format === 'video' ? dayText(baseDay, -rng.int(1, 420)) : null;
  const publish = upload && rng.chance(0.8) ? upload : null;
  const main = domList[0];
  const creative = 'CR' + rng.chars(DIGITS, 18);
  let thumb: string | null = null;
  if (format === 'video') thumb = `https://i.ytimg.com/vi/${videoId}/${rng.chance(0.8) ? 'hqdefault' : 'mqdefault'}.jpg`;
  else if (format === 'image') thumb = `https://tpc.googlesyndication.com/simgad/${rng.chars(DIGITS, 19)}`;
  if (thumb && rng.chance(0.04)) thumb = null;
  if (thumb && rng.chance(0.02)) thumb = `https://cdn.broken-host.invalid/${rng.chars(HEX, 12)}.jpg`;
  const mediaRoll = rng.next();
  const mediaState = mediaRoll < 0.75 ? 'extracted' : mediaRoll < 0.9 ? 'unresolved' : 'limited';
  const copyDesc = rng.chance(0.85) ? `${productText} · ${rng.pick(['Limited stock', 'Buy 2 get 1 free', '30-day returns', 'Ships in 24h', '限时包邮', '买二送一'])}` : null;
  const copyLong = rng.chance(0.6) ? `${headline ?? productText} | ${rng.pick(COMPANIES)} | ${main}` : null;
  const lastShown = dayText(baseDay, -rng.int(0, 60));
  // A tenth of the videos carry their id only in the grouping key.
  const storeVideoId = format === 'video' && !rng.chance(0.1) ? videoId : null;

  db.prepare(`INSERT INTO gads_cards (gk, id, format, lang, headline, advertiser, domain, domain_count, ad_count, views, max_views,
      max_delta_last, max_delta_first, delta_invalid, upload_date, publish_date, channel, duration_text, thumb, video_id, landing,
      ad_detail, ar_id, copy_desc, copy_long, media_state, variation, last_shown, first_collected, run_id, rank)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
    gk, `c${String(s.index).padStart(5, '0')}`, format, lang, headline,
    s.hostile && s.index % 2 === 0 ? s.hostile : rng.pick(COMPANIES), main, domList.length, adCount, views, maxViews,
    deltaLast, deltaFirst, deltaInvalid ? 1 : 0, upload, publish,
    format === 'video' ? (s.hostile ? s.hostile : rng.pick(CHANNELS)) : null,
    format === 'video' ? `${rng.int(0, 2)}:${String(rng.int(5, 59)).padStart(2, '0')} · ${rng.pick(['16:9', '9:16', '1:1'])}` : null,
    thumb, storeVideoId, `https://${main}/products/${product.toLowerCase().replace(/[^a-z]+/g, '-')}?utm_source=google`,
    `https://adstransparency.google.com/advertiser/${ar}/creative/${creative}?region=anywhere`, ar,
    s.hostile ? s.hostile : copyDesc, copyLong, mediaState,
    rng.chance(0.3) ? `${rng.int(2, 5)} 个变体：16:9 / 1:1 / 9:16` : null, lastShown, s.firstCollected, s.runId, rng.int(1, 1_000_000),
  );
  const putDomain = db.prepare('INSERT INTO gads_card_domains (gk, domain, pos) VALUES (?, ?, ?)');
  domList.forEach((d, i) => putDomain.run(gk, d, i));
  const putAd = db.prepare('INSERT INTO gads_ads (ad_id, gk, ar_id, domain, lang, collect_date, run_id) VALUES (?, ?, ?, ?, ?, ?, ?)');
  const firstMs = Date.parse(s.firstCollected + 'T00:00:00Z');
  const span = Math.max(0, Math.round((Date.parse(baseDay + 'T00:00:00Z') - firstMs) / DAY_MS));
  for (let i = 0; i < adCount; i++) {
    const day = i === 0 ? s.firstCollected : dayText(s.firstCollected, rng.int(0, span));
    const adAr = rng.chance(0.85) ? ar : 'AR' + rng.chars(DIGITS, 20);
    putAd.run(i === 0 ? creative : 'CR' + rng.chars(DIGITS, 18), gk, adAr, domList[i % domList.length], lang, day, i === 0 ? s.runId : runOfDay(day));
  }
  return { ads: adCount };
}

export interface ProductSeed {
  rng: Rng;
  index: number;
  baseDay: string;
  domains: string[];
  runId: number | null;
  fresh: boolean;
  hostile?: string;
}

export function insertProduct(db: Db, s: ProductSeed): void {
  const { rng, baseDay } = s;
  const product = rng.pick(PRODUCTS_EN);
  const adjective = rng.pick(['Premium', 'Upgraded', '2025 New', 'Pro', 'Mini', 'Ultra', 'Classic']);
  const titleOrig = rng.chance(0.04) ? null : `${adjective} ${product}`;
  const zhRoll = rng.next();
  const titleZh = zhRoll < 0.15 ? null : zhRoll < 0.25 ? titleOrig : `${adjective === '2025 New' ? '2025 新款' : ''}${ZH_PRODUCTS[product]}`;
  const domain = skewed(rng, s.domains);
  const adIdCount = rng.chance(0.3) ? 1 : rng.int(2, 12);
  const adIds = Array.from({ length: adIdCount }, () => rng.chars(DIGITS, 16));
  const mediaRoll = rng.next();
  const mediaType = mediaRoll < 0.48 ? 'video' : 'image';
  const hasThumb = !rng.chance(0.1);
  const thumb = hasThumb ? `https://scontent.xx.fbcdn.net/v/t45.1600-4/${rng.chars(DIGITS, 9)}_${rng.chars(DIGITS, 12)}_n.jpg` : null;
  const created = dayText(baseDay, -rng.int(0, 120));
  const from = dayText(created, rng.int(0, 10));
  const to = dayText(baseDay, -rng.int(0, 5));
  const priceRoll = rng.next();
  const price = priceRoll < 0.08 ? null : priceRoll < 0.18 ? '未获取' : rng.chance(0.7) ? `$${rng.int(9, 129)}.99` : `€${rng.int(9, 99)},95`;
  const keyHex = rng.chars(HEX, 28);
  const segRoll = rng.next();
  const segment = s.fresh ? 'new' : segRoll < 0.6 ? 'continuing' : segRoll < 0.85 ? 'returning' : 'cooling';
  const segmentLabel = s.fresh ? '今日首次发现' : segment === 'continuing' ? '持续在投' : segment === 'returning' ? '回流' : rng.chance(0.5) ? '热度回落' : null;
  const entry = s.fresh ? '首次发现' : rng.pick(['验证分上升', '多卖家跟卖', '素材更新', '活跃度上升']);
  db.prepare(`INSERT INTO adheart_products (product_key, title_orig, title_zh, domain, thumb_url, media_type, adheart_link, meta_link,
      canonical_url, selection_rank, opportunity_score, trend_score, validation_score, market_signal_score, history_segment, entry_reason,
      segment_label, price_text, creation_date, active_from, active_to, ad_copy, advertiser_count, ad_count, creative_count,
      active_ad_ratio, ad_ids, run_id)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`).run(
    `pk_${keyHex}`, s.hostile ?? titleOrig, titleZh, domain, thumb, mediaType,
    rng.chance(0.9) ? `https://adheart.me/en/ads?detailsId=s_${adIds[0]}` : null,
    rng.chance(0.85) ? `https://www.facebook.com/ads/library/?id=${adIds[0]}` : null,
    `https://${domain}/products/${product.toLowerCase().replace(/[^a-z]+/g, '-')}`,
    s.index + 1,
    s.index === 7 ? 90 : Math.round(rng.next() * 1000) / 10,
    Math.round((rng.next() * 60 - 20) * 10) / 10,
    Math.round(rng.next() * 1000) / 10,
    Math.round(rng.next() * 1000) / 10,
    segment, entry, segmentLabel, price, `${created}T${String(rng.int(0, 23)).padStart(2, '0')}:${String(rng.int(0, 59)).padStart(2, '0')}:00Z`,
    from, to,
    s.hostile ?? (rng.chance(0.85) ? `${product} – ${rng.pick(['Order now and save 40%!', 'Rated 4.8/5 by 12,000 customers.', '限时特价，下单即送赠品。', 'Free returns within 30 days.'])} ${rng.pick(['🔥', '✅', '🎁', ''])}`.trim() : null),
    rng.chance(0.4) ? rng.int(3, 12) : rng.int(1, 2), rng.int(1, 80), rng.int(1, 30),
    s.index === 3 ? 0.456 : Math.round(rng.next() * 1000) / 1000,
    adIds.join('|'), s.runId,
  );
}

/** Demo content: domains, G Ads cards with raw ads, AdHeart products, sync history, jobs and reports. */
export function seedContent(db: Db, now: number): SeedWorld {
  const rng = new Rng(20250101);
  const baseDay = utcDay(now);
  const domains = makeDomains(rng, 240);

  // Daily sync history: one run per source for each of the last 14 days.
  const runOf = new Map<string, number>();
  const failedDays = new Set([dayText(baseDay, -9)]);
  const putRun = db.prepare(`INSERT INTO sync_runs (source, status, started_at, ended_at, new_rows, total_rows, error, log_path, skip_collect, pid)
    VALUES (?, ?, ?, ?, 0, 0, ?, ?, 0, ?)`);
  for (let off = -13; off <= -1; off++) {
    const day = dayText(baseDay, off);
    const start = Date.parse(day + 'T06:00:00Z') + rng.int(0, 300) * 1000;
    for (const source of ['adheart', 'gads']) {
      const failed = source === 'adheart' && failedDays.has(day);
      const res = putRun.run(source, failed ? 'failed' : 'succeeded', start, start + rng.int(180, 1500) * 1000,
        failed ? 'adheart 登录态失效：HTTP 401（cookie 过期），请重新导出 cookie' : null,
        `logs/daily-${day.replaceAll('-', '')}.log`, rng.int(2000, 30000));
      if (!failed) runOf.set(`${source}:${day}`, Number(res.lastInsertRowid));
    }
  }
  const runOfDay = (source: string) => (day: string) => runOf.get(`${source}:${day}`) ?? null;

  let hostileIdx = 0;
  for (let i = 0; i < 560; i++) {
    const first = dayText(baseDay, -rng.int(1, 29));
    insertCard(db, {
      rng, index: i, baseDay, domains, firstCollected: first, runId: runOfDay('gads')(first),
      hostile: i % 97 === 13 ? HOSTILE[hostileIdx++ % HOSTILE.length] : undefined,
    }, runOfDay('gads'));
  }
  const latestAdheart = runOf.get(`adheart:${dayText(baseDay, -1)}`) ?? null;
  for (let i = 0; i < 320; i++) {
    const fresh = i % 11 === 5;
    const day = fresh ? dayText(baseDay, -1) : dayText(baseDay, -rng.int(2, 13));
    insertProduct(db, {
      rng, index: i, baseDay, domains, fresh,
      runId: fresh ? latestAdheart : runOfDay('adheart')(day),
      hostile: i % 101 === 50 ? HOSTILE[i % HOSTILE.length] : undefined,
    });
  }
  recountRuns(db);
  recountDomains(db, rng, domains, now);
  seedJobs(db, rng, now);
  return { baseDay, domains };
}

/** Fills new_rows and total_rows of the runs from the rows they brought in. */
export function recountRuns(db: Db): void {
  const runs = db.prepare('SELECT id, source FROM sync_runs ORDER BY started_at, id').all() as { id: number; source: string }[];
  const totals: Record<string, number> = { gads: 0, adheart: 0 };
  for (const r of runs) {
    const table = r.source === 'gads' ? 'gads_cards' : 'adheart_products';
    const added = (db.prepare(`SELECT COUNT(*) AS n FROM ${table} WHERE run_id = ?`).get(r.id) as { n: number }).n;
    totals[r.source] += added;
    db.prepare('UPDATE sync_runs SET new_rows = ?, total_rows = ? WHERE id = ?').run(added, totals[r.source], r.id);
  }
  // Rows older than the sync history count into the first run's total.
  for (const source of ['gads', 'adheart']) {
    const table = source === 'gads' ? 'gads_cards' : 'adheart_products';
    const untracked = (db.prepare(`SELECT COUNT(*) AS n FROM ${table} WHERE run_id IS NULL`).get() as { n: number }).n;
    db.prepare('UPDATE sync_runs SET total_rows = total_rows + ? WHERE source = ?').run(untracked, source);
  }
}

function recountDomains(db: Db, rng: Rng, domains: string[], now: number): void {
  const put = db.prepare('INSERT INTO domains (root, ads_count, ar_cnt, ecom, tags, last_seen) VALUES (?, ?, ?, ?, ?, ?)');
  const stats = db.prepare('SELECT COUNT(*) AS ads, COUNT(DISTINCT ar_id) AS ars, MAX(collect_date) AS last FROM gads_ads WHERE domain = ?');
  for (const root of domains) {
    const s = stats.get(root) as { ads: number; ars: number; last: string | null };
    const tags = Array.from(new Set([rng.pick(TAGS), rng.pick(TAGS)])).join(',');
    const ecomRoll = rng.next();
    const lastSeen = s.last ? Date.parse(s.last + 'T00:00:00Z') + rng.int(6 * 3600, 20 * 3600) * 1000 : (rng.chance(0.5) ? now - rng.int(30, 90) * DAY_MS : null);
    put.run(root, s.ads, s.ars, ecomRoll < 0.6 ? 1 : ecomRoll < 0.9 ? 0 : null, tags, lastSeen);
  }
}

function seedJobs(db: Db, rng: Rng, now: number): void {
  const putJob = db.prepare(`INSERT INTO jobs (id, kind, engine, state, params_json, progress_json, employee_code, created_at, started_at, ended_at, error)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`);
  const putEvent = db.prepare('INSERT INTO job_events (job_id, ts, type, payload) VALUES (?, ?, ?, ?)');
  const putReport = db.prepare('INSERT INTO reports (id, kind, path, created_at, job_id) VALUES (?, ?, ?, ?, ?)');
  const plan: [string, string, string, string][] = [
    ['deep', 'gac2_single', 'succeeded', 'glowshop.com'],
    ['batch', 'gac2_batch', 'succeeded', ''],
    ['screener', 'ar_screener', 'failed', ''],
    ['adheart', 'adheart', 'succeeded', ''],
    ['rpc', 'gac2_single', 'canceled', 'novawear.shop'],
    ['deep', 'gac2_single', 'succeeded', 'peakgear.co'],
  ];
  plan.forEach(([kind, engine, state, domain], i) => {
    const created = now - (plan.length - i) * 5 * 3_600_000;
    const id = `job_${new Date(created).toISOString().slice(0, 10).replaceAll('-', '')}_${rng.chars(HEX, 8)}`;
    const ended = created + rng.int(60, 900) * 1000;
    const total = rng.int(20, 200);
    const current = state === 'succeeded' ? total : rng.int(1, total - 1);
    putJob.run(id, kind, engine, state, JSON.stringify(domain ? { domain, max: 200 } : {}),
      JSON.stringify({ phase: state === 'succeeded' ? 'done' : 'collect', current, total, pct: Math.round((current / total) * 100), etaSec: 0 }),
      'OP-001', created, created + 2000, ended, state === 'failed' ? 'AR 列表接口返回 429（限流），已重试 3 次' : null);
    putEvent.run(id, created + 2000, 'phase', JSON.stringify({ phase: 'resolve' }));
    putEvent.run(id, created + 5000, 'log', JSON.stringify({ line: `开始采集 ${domain || engine}` }));
    if (state === 'failed') putEvent.run(id, ended, 'error', JSON.stringify({ line: 'AR 列表接口返回 429（限流），已重试 3 次' }));
    if (state === 'canceled') putEvent.run(id, ended, 'log', JSON.stringify({ line: '任务已取消' }));
    if (state === 'succeeded') {
      const path = `reports/${engine}-${domain || 'batch'}-${id.slice(4, 12)}.${engine === 'adheart' ? 'csv' : 'html'}`;
      putEvent.run(id, ended - 1000, 'file', JSON.stringify({ path }));
      putEvent.run(id, ended, 'done', JSON.stringify({ line: `完成，共 ${total} 条` }));
      putReport.run(`rep_${rng.chars(HEX, 10)}`, engine === 'adheart' ? 'csv' : 'html', path, ended, id);
    }
  });
  for (let d = 1; d <= 4; d++) {
    const day = new Date(now - d * DAY_MS).toISOString().slice(0, 10).replaceAll('-', '');
    putReport.run(`rep_${rng.chars(HEX, 10)}`, 'daily', `reports/daily-${day}.html`, now - d * DAY_MS, null);
  }
}
