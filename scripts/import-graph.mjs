#!/usr/bin/env node
// Prints the house as its imports draw it: for ui/ and src/, each room (a
// folder) on its floor, how many imports go between rooms, and every import
// that runs back up (to a higher floor) or sideways (to another room of the
// same floor), and circles between rooms. Exits 1 when anything runs back up
// or goes round in a circle.
//   node scripts/import-graph.mjs [--list]
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const listAll = process.argv.includes('--list');

function walk(dir, keep, out = []) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, keep, out);
    else if (keep(p)) out.push(p);
  }
  return out;
}

// --- ui/: lib → device → api → session → pages/common → pages → frame → main
const uiFloors = { lib: 0, device: 1, api: 2, session: 3, 'pages/common': 4, pages: 5, frame: 6, main: 7 };
function uiRoom(rel) {
  const parts = rel.split('/');
  if (parts.length === 1) return 'main';
  if (parts[0] === 'pages') return parts[1] === 'common' ? 'pages/common' : `pages/${parts[1]}`;
  return parts[0];
}
function uiFloor(room) {
  return room.startsWith('pages/') && room !== 'pages/common' ? uiFloors.pages : uiFloors[room];
}
function uiGraph() {
  const base = path.join(root, 'ui');
  const files = walk(base, (p) => /\.(ts|tsx)$/.test(p) && !/\.test\.tsx?$/.test(p) && !/\.d\.ts$/.test(p)).filter(
    (p) => {
      const rel = path.relative(base, p);
      // Tests and their support are not floors of the house.
      return !/^(test|e2e|e2e-window)\//.test(rel) && rel !== 'test-setup.ts';
    },
  );
  const edges = [];
  const importRe = /(?:^|[^\w.])(?:import|export)\s[^'"]*?from\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;
  for (const f of files) {
    const text = fs.readFileSync(f, 'utf8');
    for (const m of text.matchAll(importRe)) {
      const spec = m[1] ?? m[2];
      if (!spec.startsWith('.')) continue;
      const abs = path.resolve(path.dirname(f), spec);
      // A folder's import is its index file.
      const file = fs.existsSync(abs) && fs.statSync(abs).isDirectory() ? path.join(abs, 'index') : abs;
      const target = path.relative(base, file);
      if (target.startsWith('..')) continue;
      edges.push({ from: path.relative(base, f), to: target });
    }
  }
  return { name: 'ui', edges, room: uiRoom, floor: uiFloor };
}

// --- src/: core → platform → identity, guard, sidecar, updater → commands → shell;
// webview on core alone, its backends above it (the Windows one also on platform).
const srcFloors = {
  core: 0,
  'core/os': 1,
  platform: 2,
  'platform/os': 3,
  webview: 2,
  'webview/gtk': 3,
  'webview/win': 4,
  identity: 4,
  guard: 4,
  sidecar: 4,
  updater: 4,
  commands: 5,
  shell: 6,
  main: 7,
};
function srcRoom(rel) {
  const parts = rel.split('/');
  if (parts.length === 1) return 'main';
  if (parts.length > 2 && (parts[0] === 'webview' || parts[0] === 'platform' || parts[0] === 'core')) {
    return `${parts[0]}/${parts[1]}`;
  }
  return parts[0];
}
function srcFloor(room) {
  if (room in srcFloors) return srcFloors[room];
  const [mod] = room.split('/');
  return srcFloors[`${mod}/os`];
}
function srcGraph() {
  const base = path.join(root, 'src');
  const files = walk(base, (p) => /\.(h|cpp)$/.test(p));
  const edges = [];
  for (const f of files) {
    const text = fs.readFileSync(f, 'utf8');
    for (const m of text.matchAll(/^\s*#\s*include\s+"([^"]+)"/gm)) {
      if (!fs.existsSync(path.join(base, m[1]))) continue;
      edges.push({ from: path.relative(base, f), to: m[1] });
    }
  }
  return { name: 'src', edges, room: srcRoom, floor: srcFloor };
}

// Circles between rooms (strongly connected parts of more than one room).
function circles(roomEdges) {
  const rooms = [...new Set(roomEdges.flatMap(([a, b]) => [a, b]))];
  const next = new Map(rooms.map((r) => [r, []]));
  for (const [a, b] of roomEdges) next.get(a).push(b);
  let index = 0;
  const idx = new Map(), low = new Map(), stack = [], on = new Set(), found = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index++);
    stack.push(v);
    on.add(v);
    for (const w of next.get(v)) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (on.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        on.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1) found.push(part.sort());
    }
  };
  for (const r of rooms) if (!idx.has(r)) visit(r);
  return found;
}

let bad = 0;
for (const g of [uiGraph(), srcGraph()]) {
  const between = g.edges
    .map((e) => ({ ...e, a: g.room(e.from), b: g.room(e.to) }))
    .filter((e) => e.a !== e.b);
  const rooms = [...new Set(g.edges.flatMap((e) => [g.room(e.from), g.room(e.to)]))].sort(
    (x, y) => g.floor(x) - g.floor(y) || x.localeCompare(y),
  );
  const unknown = rooms.filter((r) => g.floor(r) === undefined);
  const up = between.filter((e) => g.floor(e.b) > g.floor(e.a));
  const sideways = between.filter((e) => g.floor(e.b) === g.floor(e.a));
  const roomPairs = [...new Set(between.map((e) => `${e.a}\t${e.b}`))].map((s) => s.split('\t'));
  const circ = circles(roomPairs);
  const floors = new Set(rooms.map((r) => g.floor(r)));
  console.log(`${g.name}/: ${rooms.length} rooms on ${floors.size} floors, ${between.length} imports between rooms`);
  for (const r of rooms) console.log(`  floor ${g.floor(r) ?? '?'}  ${r}`);
  const upPairs = new Set(up.map((e) => `${e.a} -> ${e.b}`));
  console.log(`  imports running back up: ${up.length} (between ${upPairs.size} pairs of rooms)`);
  for (const e of up) console.log(`    ${e.from} -> ${e.to}  (${e.a} -> ${e.b})`);
  console.log(`  imports sideways: ${sideways.length}`);
  if (listAll || sideways.length <= 20) for (const e of sideways) console.log(`    ${e.from} -> ${e.to}`);
  console.log(`  circles between rooms: ${circ.length}`);
  for (const c of circ) console.log(`    ${c.join(' <-> ')}`);
  if (unknown.length) console.log(`  rooms without a floor: ${unknown.join(', ')}`);
  if (listAll) for (const [a, b] of roomPairs) console.log(`    ${a} -> ${b}`);
  bad += up.length + circ.length + unknown.length;
}
process.exit(bad ? 1 : 0);
