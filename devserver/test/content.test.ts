import assert from 'node:assert/strict';
import jpeg from 'jpeg-js';
import { after, before, describe, it } from 'node:test';
import { signedIn, startServer, type Client, type TestServer } from './helpers.ts';

/** All pages of a list, so a filter can be checked against every row it lets through. */
async function all(c: Client, path: string): Promise<{ rows: any[]; total: number }> {
  const rows: any[] = [];
  let total = 0;
  for (let page = 1; page < 50; page++) {
    const a = await c.get(`${path}${path.includes('?') ? '&' : '?'}page=${page}&pageSize=100`);
    assert.equal(a.body.ok, true, `${path}: ${JSON.stringify(a.body)}`);
    total = a.body.total;
    rows.push(...a.body.data);
    if (rows.length >= total || a.body.data.length === 0) break;
  }
  assert.equal(rows.length, total, path);
  return { rows, total };
}

function sortedBy(values: (number | string | undefined)[], dir: 'asc' | 'desc'): boolean {
  const present = values.filter((v) => v !== undefined);
  for (let i = 1; i < present.length; i++) {
    if (dir === 'desc' ? present[i - 1]! < present[i]! : present[i - 1]! > present[i]!) return false;
  }
  return true;
}

describe('G Ads', () => {
  let server: TestServer;
  let op: Client;
  let allCards: any[];
  before(async () => {
    server = await startServer();
    op = await signedIn(server, 'OP-001');
    allCards = (await all(op, '/api/gads/ads?sort=default')).rows;
  });
  after(async () => { await server.close(); });

  it('has the seeded volume and card shape', async () => {
    assert.ok(allCards.length >= 500);
    const videos = allCards.filter((c) => c.format === 'video');
    assert.ok(videos.length > 100 && allCards.some((c) => c.format === 'image') && allCards.some((c) => c.format === 'text'));
    for (const v of videos) assert.match(v.gk, /^[A-Za-z0-9_-]{11}$/);
    assert.ok(videos.some((v) => v.video_id === undefined), 'some videos carry their id only in gk');
    assert.ok(allCards.some((c) => c.domain_count > c.domains.length), 'some cards list fewer domains than they count');
    assert.ok(allCards.some((c) => /<script>/.test(c.headline ?? '')), 'hostile headlines are seeded');
    const f = (await op.get('/api/gads/facets')).body;
    assert.equal(f.totalCards, allCards.length);
    assert.match(f.recentBaseDay, /^\d{4}-\d\d-\d\d$/);
    assert.equal(f.types.reduce((n: number, t: any) => n + t.c, 0), allCards.length);
    assert.ok(f.domains.length >= 200 && f.domains.every((d: any) => d.ads > 0 && d.cards > 0));
    const recent = await op.get('/api/gads/ads?page=1&pageSize=24&sort=default&recentDays=3');
    assert.equal(recent.body.total, f.recentCards);
  });

  it('applies every filter', async () => {
    const sample = allCards.find((c) => c.format === 'video' && c.channel && c.lang && c.domains.length > 1)!;
    const someDomain = sample.domains[1];
    const views = (c: any) => c.max_views ?? c.views;
    const mid = allCards.filter((c) => c.upload_text).map((c) => c.upload_text).sort()[100];
    const cases: [string, (c: any) => boolean][] = [
      ['type=video', (c) => c.format === 'video'],
      ['type=text', (c) => c.format === 'text'],
      [`language=${sample.lang}`, (c) => c.lang === sample.lang],
      [`channel=${encodeURIComponent(sample.channel)}`, (c) => c.channel === sample.channel],
      [`domain=${someDomain}`, (c) => c.domain_count > 0],
      ['status=extracted', (c) => c.media_state === 'extracted'],
      ['status=unresolved', (c) => c.media_state !== 'extracted'],
      ['minViews=100000', (c) => views(c) >= 100000],
      ['minDeltaLast=-50', (c) => !c.delta_invalid && c.max_delta_last >= -50],
      ['minDeltaFirst=1000', (c) => !c.delta_invalid && c.max_delta_first >= 1000],
      ['domainsMin=5', (c) => c.domain_count >= 5],
      [`uploadStart=${mid}`, (c) => c.upload_text >= mid],
      [`uploadEnd=${mid}`, (c) => c.upload_text <= mid],
      [`q=${encodeURIComponent(sample.headline.slice(0, 12))}`, () => true],
      [`q=${sample.gk}`, (c) => c.gk === sample.gk],
    ];
    for (const [query, pred] of cases) {
      const { rows, total } = await all(op, `/api/gads/ads?sort=default&${query}`);
      assert.ok(total > 0, `${query} finds something`);
      assert.ok(total < allCards.length, `${query} filters something out`);
      for (const r of rows) assert.ok(pred(r), `${query}: ${r.gk}`);
      const expected = allCards.filter(pred).length;
      if (!query.startsWith('q=') && !query.startsWith('domain=')) assert.equal(total, expected, query);
    }
    // Domain filter: every card that lists the domain, and a part of the name is enough.
    const byDomain = await all(op, `/api/gads/ads?domain=${someDomain.slice(1, -2)}`);
    assert.ok(byDomain.rows.some((c) => c.gk === sample.gk));
    // Filters combine.
    const both = await all(op, `/api/gads/ads?type=video&minViews=100000`);
    assert.equal(both.total, allCards.filter((c) => c.format === 'video' && views(c) >= 100000).length);
  });

  it('filters by dates against the stored collection data', async () => {
    const db = server.ctx.db;
    const day = (db.prepare('SELECT collect_date AS d FROM gads_ads GROUP BY collect_date ORDER BY COUNT(*) DESC LIMIT 1').get() as { d: string }).d;
    const expected = (db.prepare('SELECT COUNT(DISTINCT gk) AS n FROM gads_ads WHERE collect_date = ?').get(day) as { n: number }).n;
    assert.equal((await op.get(`/api/gads/ads?collectDate=${day}`)).body.total, expected);
    const shown = (db.prepare('SELECT COUNT(*) AS n FROM gads_cards WHERE last_shown >= ?').get(day) as { n: number }).n;
    assert.equal((await op.get(`/api/gads/ads?date=${day}`)).body.total, shown);
    const preset = await all(op, '/api/gads/ads?uploadPreset=30');
    const since = new Date(server.now() - 30 * 86_400_000).toISOString().slice(0, 10);
    assert.ok(preset.rows.every((c) => c.upload_text >= since));
    assert.equal(preset.total, allCards.filter((c) => c.upload_text && c.upload_text >= since).length);
  });

  it('sorts, pages without overlap and caps the page size', async () => {
    const sorts: [string, (c: any) => number | string | undefined, 'asc' | 'desc'][] = [
      ['views_desc', (c) => c.max_views ?? c.views, 'desc'],
      ['views_asc', (c) => c.max_views ?? c.views, 'asc'],
      ['delta_last_desc', (c) => (c.delta_invalid ? undefined : c.max_delta_last), 'desc'],
      ['delta_first_asc', (c) => (c.delta_invalid ? undefined : c.max_delta_first), 'asc'],
      ['domains_desc', (c) => c.domain_count, 'desc'],
      ['upload_asc', (c) => c.upload_text, 'asc'],
    ];
    for (const [sort, key, dir] of sorts) {
      const { rows } = await all(op, `/api/gads/ads?sort=${sort}`);
      assert.ok(sortedBy(rows.map(key), dir), sort);
      // Cards without a value come last.
      const firstMissing = rows.findIndex((r) => key(r) === undefined);
      if (firstMissing >= 0) assert.ok(rows.slice(firstMissing).every((r) => key(r) === undefined), sort);
    }
    const p1 = (await op.get('/api/gads/ads?page=1&pageSize=24&sort=default')).body.data.map((c: any) => c.gk);
    const p2 = (await op.get('/api/gads/ads?page=2&pageSize=24&sort=default')).body.data.map((c: any) => c.gk);
    assert.equal(p1.length, 24);
    assert.equal(new Set([...p1, ...p2]).size, 48);
    assert.equal((await op.get('/api/gads/ads?pageSize=1000')).body.data.length, 100);
  });

  it('refuses malformed filters and takes hostile search text as text', async () => {
    for (const q of ['minViews=abc', 'sort=bogus', 'uploadStart=yesterday', 'type=audio']) {
      const a = await op.get(`/api/gads/ads?${q}`);
      assert.deepEqual([a.status, a.body.code], [400, 'E_BAD_QUERY'], q);
    }
    for (const q of ["' OR 1=1 --", '%', '_', '<script>']) {
      const a = await op.get(`/api/gads/ads?q=${encodeURIComponent(q)}`);
      assert.equal(a.body.ok, true, q);
      assert.ok(a.body.total < allCards.length, q);
    }
  });
});

describe('AdHeart', () => {
  let server: TestServer;
  let op: Client;
  before(async () => {
    server = await startServer();
    op = await signedIn(server, 'OP-003');
  });
  after(async () => { await server.close(); });

  it('answers facets whose tab counts match the lists', async () => {
    const f = (await op.get('/api/adheart/facets')).body;
    assert.ok(f.total >= 300);
    assert.ok(f.domains > 50 && f.maxValidation > 0 && f.maxOpportunity > 0);
    for (const [tab, n] of Object.entries(f.tabs)) {
      const a = await op.get(`/api/adheart/products?page=1&pageSize=12&sort=priority&tab=${tab}`);
      assert.equal(a.body.total, n, tab);
      if (tab !== 'all') assert.ok((n as number) > 0 && (n as number) < f.total, tab);
    }
  });

  it('applies sorts, media and minimum scores', async () => {
    const cases: [string, (p: any) => boolean][] = [
      ['media=video', (p) => p.thumb_url && /video/i.test(p.media_type)],
      ['media=image', (p) => p.thumb_url && !/video/i.test(p.media_type)],
      ['media=none', (p) => !p.thumb_url],
      ['minPrimary=70.5', (p) => p.validation_score >= 70.5],
      ['minSecondary=90', (p) => p.opportunity_score >= 90],
      ['tab=new_today', (p) => p.history_segment === 'new' || /首次/.test(p.entry_reason ?? '')],
      ['tab=multi_seller&minPrimary=50', (p) => p.advertiser_count >= 3 && p.validation_score >= 50],
    ];
    for (const [q, pred] of cases) {
      const { rows, total } = await all(op, `/api/adheart/products?sort=priority&${q}`);
      assert.ok(total > 0, q);
      for (const r of rows) assert.ok(pred(r), `${q}: ${r.product_key}`);
    }
    const sorts: [string, string, 'asc' | 'desc'][] = [
      ['priority', 'selection_rank', 'asc'], ['validation', 'validation_score', 'desc'], ['daily', 'opportunity_score', 'desc'],
      ['advertisers', 'advertiser_count', 'desc'], ['newest', 'creation_date', 'desc'], ['market', 'market_signal_score', 'desc'],
    ];
    for (const [sort, field, dir] of sorts) {
      const rows = (await op.get(`/api/adheart/products?page=1&pageSize=100&sort=${sort}&tab=all`)).body.data;
      assert.ok(sortedBy(rows.map((r: any) => r[field]), dir), sort);
    }
    const first = (await op.get('/api/adheart/products?page=1&pageSize=1&sort=priority&tab=all')).body.data[0];
    assert.ok(first.same_domain_count >= 1);
    const same = await all(op, `/api/adheart/products?sort=priority&tab=all&q=${first.domain}`);
    assert.ok(same.total >= first.same_domain_count);
  });
});

describe('favourites', () => {
  let server: TestServer;
  let op: Client;
  before(async () => {
    server = await startServer();
    op = await signedIn(server, 'OP-004');
  });
  after(async () => { await server.close(); });

  it('keeps folders: a default one, E_DUP_FOLDER, E_LAST_FOLDER, no access to others', async () => {
    const start = (await op.get('/api/fav/folders')).body.folders;
    assert.equal(start.length, 1);
    const made = await op.post('/api/fav/folders', { name: '  重点跟  ' });
    assert.equal(made.body.ok, true);
    const refusals: [unknown, string][] = [[{ name: '重点跟' }, 'E_DUP_FOLDER'], [{ name: '   ' }, 'E_BAD_NAME'], [{}, 'E_BAD_NAME']];
    for (const [body, code] of refusals) assert.equal((await op.post('/api/fav/folders', body)).body.code, code);

    const stranger = await signedIn(server, 'OP-005');
    assert.equal((await stranger.request('DELETE', `/api/fav/folders/${made.body.id}`)).body.code, 'E_NO_FOLDER');
    assert.equal((await op.request('DELETE', `/api/fav/folders/${start[0].id}`)).body.ok, true);
    const last = await op.request('DELETE', `/api/fav/folders/${made.body.id}`);
    assert.deepEqual([last.status, last.body.code], [409, 'E_LAST_FOLDER']);
    assert.deepEqual((await op.get('/api/fav/folders')).body.folders.map((f: any) => f.name), ['重点跟']);
  });

  it('toggles stars, filters by folder, exports and imports', async () => {
    const cards = (await op.get('/api/gads/ads?page=1&pageSize=3&sort=default')).body.data;
    const product = (await op.get('/api/adheart/products?page=1&pageSize=1&sort=priority&tab=all')).body.data[0];
    for (const c of cards) assert.equal((await op.post('/api/favorites/toggle', { targetType: 'gads', targetId: c.gk })).body.fav, true);
    assert.equal((await op.post('/api/favorites/toggle', { targetType: 'adheart', targetId: product.product_key })).body.fav, true);
    assert.equal((await op.post('/api/favorites/toggle', { targetType: 'gads', targetId: cards[2].gk })).body.fav, false);
    assert.equal((await op.post('/api/favorites/toggle', { targetType: 'gads', targetId: 'nope' })).body.code, 'E_NO_TARGET');
    assert.equal((await op.post('/api/favorites/toggle', { targetType: 'x', targetId: 'nope' })).body.code, 'E_BAD_TARGET');

    const folder = (await op.get('/api/fav/folders')).body.folders[0];
    assert.equal(folder.cnt, 3);
    const inFolder = (await op.get(`/api/gads/ads?page=1&pageSize=24&sort=default&favFolder=${folder.id}`)).body;
    assert.deepEqual(inFolder.data.map((c: any) => c.gk).sort(), [cards[0].gk, cards[1].gk].sort());
    assert.ok(inFolder.data.every((c: any) => c.is_favorite === true));
    const stranger = await signedIn(server, 'OP-006');
    assert.equal((await stranger.get(`/api/gads/ads?favFolder=${folder.id}`)).body.total, 0);
    assert.equal((await stranger.get('/api/gads/ads?page=1&pageSize=3&sort=default')).body.data[0].is_favorite, false);

    const exported = (await op.get('/api/fav/export')).body;
    assert.equal(exported.ok, true);
    assert.equal(exported.folders[0].items.length, 3);
    const imported = (await stranger.post('/api/fav/import', { folders: [...exported.folders, { name: '外来', items: [{ targetType: 'gads', targetId: 'missing' }] }] })).body;
    assert.deepEqual([imported.addedFolders, imported.addedItems, imported.skippedItems], [2, 3, 1]);
    const again = (await stranger.post('/api/fav/import', { folders: exported.folders })).body;
    assert.deepEqual([again.addedFolders, again.addedItems], [0, 0], 'importing twice adds nothing');
    assert.equal((await stranger.post('/api/fav/import', { folders: [] })).body.ok, true);
    assert.equal((await stranger.post('/api/fav/import', {})).body.code, 'E_BAD_REQUEST');

    server.ctx.db.prepare("UPDATE policy SET value = '0' WHERE key = 'export_enabled'").run();
    assert.equal((await op.get('/api/fav/export')).body.code, 'E_EXPORT_DISABLED');
  });
});

describe('domains and pictures', () => {
  let server: TestServer;
  let op: Client;
  before(async () => {
    server = await startServer();
    op = await signedIn(server, 'OP-007');
  });
  after(async () => { await server.close(); });

  it('pages the domain board', async () => {
    const p1 = (await op.get('/api/domains?page=1&pageSize=20')).body;
    assert.ok(p1.total >= 200);
    assert.equal(p1.data.length, 20);
    assert.deepEqual(Object.keys(p1.data[0]).sort(), ['ads_count', 'ar_cnt', 'ecom', 'last_seen', 'root', 'tags'].sort());
    const p2 = (await op.get('/api/domains?page=2&pageSize=20')).body;
    assert.equal(new Set([...p1.data, ...p2.data].map((d: any) => d.root)).size, 40);
  });

  it('answers a stable generated JPEG per address at the size its source serves, unsigned, and 404 for reserved hosts', async () => {
    const get = (u: string) => fetch(`${server.base}/img/proxy?u=${encodeURIComponent(u)}`);
    const bytes = async (u: string) => {
      const r = await get(u);
      assert.equal(r.status, 200, u);
      assert.equal(r.headers.get('content-type'), 'image/jpeg');
      return Buffer.from(await r.arrayBuffer());
    };
    const hq = await bytes('https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg');
    assert.deepEqual(hq, await bytes('https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg'));
    assert.notDeepEqual(hq, await bytes('https://i.ytimg.com/vi/abcdefghijl/hqdefault.jpg'));
    for (const [u, width, height] of [
      ['https://i.ytimg.com/vi/abcdefghijk/hqdefault.jpg', 480, 360],
      ['https://i.ytimg.com/vi/abcdefghijk/mqdefault.jpg', 320, 180],
      ['https://tpc.googlesyndication.com/simgad/1234567890123456789', 300, 250],
      ['https://scontent.xx.fbcdn.net/v/t45.1600-4/123_456_n.jpg', 600, 600],
      ['https://x.com/"><script>alert(1)</script>', 480, 270],
    ] as const) {
      const img = jpeg.decode(await bytes(u));
      assert.deepEqual([img.width, img.height], [width, height], u);
    }
    // The "hq" poster is 4:3 with the 16:9 frame between black bars, as the real ones are.
    const px = jpeg.decode(hq);
    const at = (x: number, y: number) => px.data[(y * px.width + x) * 4] + px.data[(y * px.width + x) * 4 + 1] + px.data[(y * px.width + x) * 4 + 2];
    assert.ok(at(240, 10) < 30 && at(240, 350) < 30, 'black bars');
    assert.ok(at(10, 100) > 60, 'picture between them');
    assert.equal((await get('https://cdn.broken-host.invalid/a.jpg')).status, 404);
    assert.equal((await fetch(`${server.base}/img/proxy`)).status, 400);
  });
});
