#!/usr/bin/env node
// G Ads grid cost in headless Chromium: from the moment the list answer's body
// has been read to the frame that shows the new cards, and to the frame in
// which every card picture near the screen is drawn, for pages of 24 and of
// 96 cards. The page is the real built UI signed in against the demo server;
// the list answers are canned so every page holds exactly N full cards, whose
// pictures the demo server's picture proxy answers (real JPEGs, decoded and drawn).
// Median of N page changes per size (after one warm-up).
//   node bench/ui_grid.mjs [runs]      (needs dist/: npm run build)
import { launchChromium, median, requireDist, signIn, startDemoServer } from './support/demo.mjs';

const runs = Number(process.argv[2] ?? 10);
requireDist();
const { base, stop } = await startDemoServer();

// A full card, as the server merges it, with every optional row present.
function card(page, i) {
  const video = i % 3 !== 2;
  const gk = `p${page}-${String(i).padStart(4, '0')}`;
  return {
    gk, id: gk, format: video ? 'video' : 'image', lang: 'en',
    headline: `Card ${i}: 50% OFF Today Only — Heated Jacket for every season`,
    advertiser: 'Peakline Trading Co., Ltd.', domain: `shop${i}.example.com`,
    domains: [`shop${i}.example.com`, `deals${i}.example.net`, `store${i}.example.org`], domain_count: 7, ad_count: 12,
    views: 123456 + i, max_views: 223456 + i, delta_last_text: '+1,961', max_delta_last: 1961, delta_first_text: '+8,327', max_delta_first: 8327,
    delta_invalid: false, upload_text: '2026-09-10', publish_text: '2026-09-11', channel: 'Peak Outdoor TV', duration_text: '0:22 · 16:9',
    thumb: `https://i.ytimg.com/vi/${gk}/hqdefault.jpg`, video_id: video ? 'dQw4w9WgXcQ' : undefined,
    youtube: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', landing: `https://shop${i}.example.com/p`, ad_detail: 'https://adstransparency.google.com/x',
    ar_id: 'AR0123456789', copy_desc: 'Warm in minutes, rated 4.8/5 by 12,000 customers.', copy_long: 'The heated jacket you will wear all winter long',
    media_state: 'extracted', variation: '3', is_favorite: i % 7 === 0,
  };
}

const browser = await launchChromium();
const results = {};
try {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 }, locale: 'zh-CN' });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__listAt = {};
    window.__paintAt = {};
    window.__picturesAt = {};
    const orig = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      const res = await orig(input, init);
      const url = typeof input === 'string' ? input : input.url;
      if (url.includes('/api/gads/ads?')) {
        const p = new URL(url).searchParams.get('page');
        const text = res.text.bind(res);
        res.text = async () => {
          const t = await text();
          window.__listAt[p] = performance.now();
          return t;
        };
      }
      return res;
    };
    new MutationObserver(() => {
      const grid = document.querySelector('[data-grid="gads"]');
      if (!grid) return;
      const first = grid.querySelector('[data-card]');
      const m = first && /^p(\d+)-/.exec(first.getAttribute('data-card') ?? '');
      if (!m || window.__paintAt[m[1]] !== undefined) return;
      const n = grid.querySelectorAll('[data-card]').length;
      if (n !== window.__expect) return;
      window.__paintAt[m[1]] = -1;
      // counted once the frame holding the cards has been painted
      requestAnimationFrame(() => setTimeout(() => (window.__paintAt[m[1]] = performance.now()), 0));
      // and once every picture near the screen is drawn (a failed one is removed)
      const drawn = () => {
        const near = Array.from(grid.querySelectorAll('canvas[data-picture]')).filter((c) => c.getBoundingClientRect().top < innerHeight + 800);
        if (near.length > 0 && near.every((c) => c.getAttribute('data-picture') === 'shown')) window.__picturesAt[m[1]] = performance.now();
        else requestAnimationFrame(drawn);
      };
      requestAnimationFrame(drawn);
    }).observe(document, { childList: true, subtree: true });
  });
  await page.route('**/api/gads/ads?**', (route) => {
    const q = new URL(route.request().url()).searchParams;
    const p = Number(q.get('page'));
    const size = Number(q.get('pageSize'));
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, data: Array.from({ length: size }, (_, i) => card(p, i)), total: 100000 }) });
  });

  await page.goto(base + '/');
  await signIn(page);
  await page.evaluate(() => (window.__expect = 24));
  await page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
  await page.locator('[data-grid="gads"] [data-card]').first().waitFor();

  let current = 1;
  for (const size of [24, 96]) {
    await page.evaluate((n) => (window.__expect = n), size);
    if (size !== 24) {
      await page.locator('.ant-pagination-options .ant-select').click();
      await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: `${size} 条/页` }).click();
      current = await page.evaluate(() => Number(document.querySelector('.ant-pagination-item-active')?.textContent ?? 1));
      await page.waitForFunction((p) => window.__paintAt[p] > 0, String(current));
    }
    const times = [];
    const pictures = [];
    const cdp = process.env.PROFILE ? await context.newCDPSession(page) : null;
    if (cdp) { await cdp.send('Profiler.enable'); await cdp.send('Profiler.start'); }
    for (let i = 0; i <= runs; i++) {
      const next = current + 1;
      await page.evaluate((p) => {
        delete window.__paintAt[p];
        delete window.__listAt[p];
        delete window.__picturesAt[p];
      }, String(next));
      await page.locator('.ant-pagination-next').click();
      await page.waitForFunction((p) => window.__paintAt[p] > 0, String(next));
      await page.waitForFunction((p) => window.__picturesAt[p] > 0, String(next));
      const [ms, pms] = await page.evaluate((p) => [window.__paintAt[p] - window.__listAt[p], window.__picturesAt[p] - window.__listAt[p]], String(next));
      if (i > 0) {
        times.push(ms);
        pictures.push(pms);
      }
      current = next;
    }
    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop');
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const self = new Map();
      const dt = profile.timeDeltas; 
      profile.samples.forEach((id, k) => { const n = byId.get(id); const key = n.callFrame.functionName + ' ' + n.callFrame.url.split('/').pop() + ':' + n.callFrame.lineNumber; self.set(key, (self.get(key) ?? 0) + (dt[k] ?? 0) / 1000); });
      console.log([...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => v.toFixed(1).padStart(8) + ' ' + k).join('\n'));
    }
    results[size] = { median: median(times), min: Math.min(...times), max: Math.max(...times), pictures: median(pictures) };
  }
  await context.close();
} finally {
  await browser.close();
  await stop();
}
for (const [size, r] of Object.entries(results)) {
  console.log(`ui_grid ${size} cards: list answer → painted grid median ${r.median.toFixed(1)} ms (min ${r.min.toFixed(1)}, max ${r.max.toFixed(1)}, ${runs} runs); every picture near the screen drawn median ${r.pictures.toFixed(1)} ms`);
}
