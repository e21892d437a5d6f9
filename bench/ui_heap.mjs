#!/usr/bin/env node
// What the page's script keeps alive on G Ads with 96 cards: a heap snapshot
// in headless Chromium (the built UI signed in against the demo server, every
// picture scrolled into view, then settled and collected), summed by
// constructor or closure name (count, own size, and what each group alone keeps
// alive: its retained size from the dominator tree), with the largest strings.
// Chromium's heap is not JavaScriptCore's, but what our script holds (objects,
// strings, closures, React's fibers) is the same program's.
//   node bench/ui_heap.mjs [top]      (needs dist/: npm run build)
import { launchChromium, requireDist, signIn, startDemoServer } from './support/demo.mjs';

const top = Number(process.argv[2] ?? 30);
requireDist();
const { base, stop } = await startDemoServer();
const browser = await launchChromium();
let snapshot = '';
let shown;
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' });
  const page = await context.newPage();
  await page.goto(base + '/');
  await signIn(page);
  await page.getByRole('menuitem', { name: 'G Ads 素材' }).click();
  await page.locator('[data-grid="gads"] [data-card]').first().waitFor();
  await page.locator('.ant-pagination-options .ant-select').click();
  await page.locator('.ant-select-dropdown:visible .ant-select-item-option').filter({ hasText: '96 条/页' }).click();
  await page.waitForFunction(() => document.querySelectorAll('[data-grid=gads] [data-card]').length === 96);
  for (let y = 0; ; y += 800) {
    const end = await page.evaluate((at) => {
      window.scrollTo(0, at);
      return at >= document.body.scrollHeight - innerHeight;
    }, y);
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll('canvas[data-picture]')).every((c) => {
        const r = c.getBoundingClientRect();
        return r.bottom < -800 || r.top > innerHeight + 800 || c.getAttribute('data-picture') === 'shown';
      }),
    );
    if (end) break;
  }
  // The prefetch of the next page has been answered once the list was asked for twice.
  await page.waitForTimeout(2000);
  shown = await page.evaluate(() => {
    // React's fibers: the whole tree, and one card's by component.
    const fiberOf = (el) => el[Object.keys(el).find((k) => k.startsWith('__reactFiber$'))];
    const count = (f, kinds) => {
      let n = 0;
      for (let c = f; c; c = c.sibling) {
        n += 1 + (c.alternate ? 1 : 0);
        if (kinds) {
          const t = typeof c.type === 'string' ? c.type : c.type?.displayName || c.type?.name || (c.type ? 'component' : c.tag === 6 ? '#text' : `tag ${c.tag}`);
          kinds[t] = (kinds[t] || 0) + 1;
        }
        n += count(c.child, kinds);
      }
      return n;
    };
    let top = fiberOf(document.querySelector('[data-card]'));
    while (top.return) top = top.return;
    const card = fiberOf(document.querySelector('[data-card]'));
    let owner = card;
    while (owner.return && typeof owner.return.type !== 'string' && owner.return.memoizedProps?.card) owner = owner.return;
    const kinds = {};
    const one = 1 + count(owner.child, kinds);
    return {
      cards: document.querySelectorAll('[data-card]').length, elements: document.getElementsByTagName('*').length, canvases: document.querySelectorAll('canvas').length,
      fibers: count(top), perCard: one, kinds: Object.entries(kinds).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v}`).join(', '),
    };
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  const chunks = [];
  cdp.on('HeapProfiler.addHeapSnapshotChunk', (e) => chunks.push(e.chunk));
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  snapshot = chunks.join('');
  await context.close();
} finally {
  await browser.close();
  await stop();
}

const s = JSON.parse(snapshot);
const { node_fields: nf, edge_fields: ef, node_types: nt, edge_types: et } = s.snapshot.meta;
const N = nf.length;
const E = ef.length;
const types = nt[0];
const edgeTypes = et[0];
const nodes = s.nodes;
const edges = s.edges;
const strings = s.strings;
const count = nodes.length / N;
const iType = nf.indexOf('type');
const iName = nf.indexOf('name');
const iSize = nf.indexOf('self_size');
const iEdges = nf.indexOf('edge_count');
const eType = ef.indexOf('type');
const eTo = ef.indexOf('to_node');
const firstEdge = new Uint32Array(count + 1);
for (let i = 0, e = 0; i < count; i++) {
  firstEdge[i] = e;
  e += nodes[i * N + iEdges] * E;
}
firstEdge[count] = edges.length;
const weak = edgeTypes.indexOf('weak');
const shortcut = edgeTypes.indexOf('shortcut');

// Dominators (Cooper, Harvey, Kennedy) over the graph from the root, weak edges left out.
const order = new Int32Array(count).fill(-1);
const post = [];
{
  const stack = [0];
  const next = new Uint32Array(count);
  order[0] = -2;
  for (let i = 0; i < count; i++) next[i] = firstEdge[i];
  while (stack.length) {
    const n = stack[stack.length - 1];
    if (next[n] < firstEdge[n + 1]) {
      const e = next[n];
      next[n] += E;
      const t = edges[e + eType];
      if (t === weak || t === shortcut) continue;
      const to = edges[e + eTo] / N;
      if (order[to] !== -1) continue;
      order[to] = -2;
      stack.push(to);
    } else {
      stack.pop();
      order[n] = post.length;
      post.push(n);
    }
  }
}
const preds = Array.from({ length: count }, () => []);
for (let n = 0; n < count; n++) {
  if (order[n] < 0) continue;
  for (let e = firstEdge[n]; e < firstEdge[n + 1]; e += E) {
    const t = edges[e + eType];
    if (t === weak || t === shortcut) continue;
    const to = edges[e + eTo] / N;
    if (order[to] >= 0) preds[to].push(n);
  }
}
const idom = new Int32Array(count).fill(-1);
idom[0] = 0;
for (let changed = true; changed; ) {
  changed = false;
  for (let k = post.length - 1; k >= 0; k--) {
    const n = post[k];
    if (n === 0) continue;
    let d = -1;
    for (const p of preds[n]) {
      if (idom[p] === -1) continue;
      if (d === -1) d = p;
      else {
        let a = p;
        let b = d;
        while (a !== b) {
          while (order[a] < order[b]) a = idom[a];
          while (order[b] < order[a]) b = idom[b];
        }
        d = a;
      }
    }
    if (d !== -1 && idom[n] !== d) {
      idom[n] = d;
      changed = true;
    }
  }
}
const retained = new Float64Array(count);
for (const n of post) retained[n] += nodes[n * N + iSize];
for (const n of post) if (n !== 0 && idom[n] >= 0) retained[idom[n]] += retained[n];

// Groups: objects by constructor, closures by function name, strings, code and the rest by type.
const groupOf = (n) => {
  const t = types[nodes[n * N + iType]];
  const name = strings[nodes[n * N + iName]];
  if (t === 'object') return name.split(' ')[0] || '(object)';
  if (t === 'closure') return `closure ${name || '(anonymous)'}`;
  return `(${t})`;
};
const groups = new Map();
const inGroup = new Int32Array(count);
const gid = new Map();
for (let n = 0; n < count; n++) {
  if (order[n] < 0) continue;
  const g = groupOf(n);
  let x = groups.get(g);
  if (!x) groups.set(g, (x = { name: g, n: 0, self: 0, retained: 0, id: groups.size }));
  inGroup[n] = x.id;
  x.n++;
  x.self += nodes[n * N + iSize];
}
// A group's retained size: what its members keep that no other member of it dominates.
for (const x of groups.values()) gid.set(x.id, x);
for (let n = 0; n < count; n++) {
  if (order[n] < 0 || n === 0) continue;
  let d = idom[n];
  let covered = false;
  while (d > 0) {
    if (inGroup[d] === inGroup[n]) {
      covered = true;
      break;
    }
    d = idom[d];
  }
  if (!covered) gid.get(inGroup[n]).retained += retained[n];
}
const kb = (b) => (b / 1024).toFixed(0).padStart(7);
const total = post.reduce((a, n) => a + nodes[n * N + iSize], 0);
console.log(`G Ads, ${shown.cards} cards, ${shown.elements} elements, ${shown.canvases} canvases; live JavaScript heap ${(total / 1048576).toFixed(1)} MB in ${post.length} objects`);
console.log(`React fibers: ${shown.fibers} with their alternates; one card: ${shown.perCard} (${shown.kinds})`);
console.log('by own size (KB): group, count, own, retained');
for (const x of [...groups.values()].sort((a, b) => b.self - a.self).slice(0, top)) console.log(`${kb(x.self)} ${kb(x.retained)}  ${String(x.n).padStart(7)}  ${x.name}`);
console.log('by retained size (KB): group, count, own, retained');
for (const x of [...groups.values()].sort((a, b) => b.retained - a.retained).slice(0, top)) console.log(`${kb(x.self)} ${kb(x.retained)}  ${String(x.n).padStart(7)}  ${x.name}`);
const big = post.filter((n) => /string/.test(types[nodes[n * N + iType]])).sort((a, b) => nodes[b * N + iSize] - nodes[a * N + iSize]).slice(0, 12);
console.log('largest strings (KB):');
for (const n of big) console.log(`${kb(nodes[n * N + iSize])}  ${JSON.stringify(strings[nodes[n * N + iName]].slice(0, 90))}`);
