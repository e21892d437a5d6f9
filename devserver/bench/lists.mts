// Server-side time of the list endpoints the pages call most, over loopback with real signatures.
// Prints the median and 90th percentile of 50 calls each.
import { performance } from 'node:perf_hooks';
import { signedIn, startServer } from '../test/helpers.ts';

const server = await startServer();
try {
  const c = await signedIn(server, 'OP-001');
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
    times.sort((x, y) => x - y);
    console.log(`${name.padEnd(28)} median ${times[25].toFixed(2)} ms   p90 ${times[45].toFixed(2)} ms`);
  }
} finally {
  await server.close();
}
