// Round trip of the list endpoints the pages call most, as a client sees it: signing the request
// (SHA-256 of the body, Ed25519 over the canonical string), HTTP over loopback, the server's work and
// parsing the JSON answer. Beside them, in the same run, the floor of that path: an unsigned GET
// /health, and the signing alone. Median and 90th percentile of 50 calls each.
import { performance } from 'node:perf_hooks';
import { sha256Hex, signedIn, startServer } from '../test/helpers.ts';

function stats(times: number[]) {
  times.sort((x, y) => x - y);
  return `median ${times[25].toFixed(2)} ms   p90 ${times[45].toFixed(2)} ms`;
}

const server = await startServer();
try {
  const c = await signedIn(server, 'OP-001');
  const floor: number[] = [];
  const signing: number[] = [];
  for (let i = 0; i < 50; i++) {
    let t0 = performance.now();
    const r = await fetch(`${server.base}/health`);
    await r.json();
    floor.push(performance.now() - t0);
    t0 = performance.now();
    c.key.sign(`GET|/api/gads/ads?page=1&pageSize=24|${sha256Hex('')}|${Date.now()}|nonce-${i}|dev`);
    signing.push(performance.now() - t0);
  }
  console.log('client round trip: sign, HTTP over loopback, server, JSON parse');
  console.log(`${'floor: GET /health unsigned'.padEnd(28)} ${stats(floor)}`);
  console.log(`${'floor: signing alone'.padEnd(28)} ${stats(signing)}`);
  const cases: [string, string][] = [
    ['gads page 1, 24 cards', '/api/gads/ads?page=1&pageSize=24&sort=default'],
    ['gads page 1, 96 cards', '/api/gads/ads?page=1&pageSize=96&sort=default'],
    ['gads search + filters, 24', '/api/gads/ads?page=1&pageSize=24&type=video&q=shop&minViews=1000&sort=views_desc'],
    ['gads facets', '/api/gads/facets'],
    ['adheart page 1, 12', '/api/adheart/products?page=1&pageSize=12&sort=priority&tab=all'],
    ['adheart facets', '/api/adheart/facets'],
    ['domains page 1, 20', '/api/domains?page=1&pageSize=20'],
  ];
  for (const [name, path] of cases) {
    const times: number[] = [];
    for (let i = 0; i < 50; i++) {
      const t0 = performance.now();
      const a = await c.get(path);
      times.push(performance.now() - t0);
      if (!a.body.ok) throw new Error(`${name}: ${JSON.stringify(a.body)}`);
    }
    console.log(`${name.padEnd(28)} ${stats(times)}`);
  }
} finally {
  await server.close();
}
