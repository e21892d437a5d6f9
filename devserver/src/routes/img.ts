import crypto from 'node:crypto';
import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { fail } from '../envelope.ts';

/**
 * A picture made from the hash of the address: the same address always gives the same
 * picture, and nothing is fetched from anywhere. No text from the address goes into it.
 */
export function pictureFor(address: string): string {
  const h = crypto.createHash('sha256').update(address).digest();
  const hue = (h[0] * 360) / 256;
  const hue2 = (hue + 40 + (h[1] % 120)) % 360;
  const wide = !/\/(simgad|t45\.1600-4)\//.test(address);
  const [w, hgt] = wide ? [480, 270] : [400, 400];
  const shapes: string[] = [];
  for (let i = 0; i < 6; i++) {
    const b = h.subarray(2 + i * 4, 6 + i * 4);
    const cx = Math.round((b[0] / 255) * w);
    const cy = Math.round((b[1] / 255) * hgt);
    const r = 20 + Math.round((b[2] / 255) * (hgt / 3));
    const tone = (hue + b[3]) % 360;
    shapes.push(i % 2 === 0
      ? `<circle cx="${cx}" cy="${cy}" r="${r}" fill="hsl(${tone.toFixed(0)},70%,65%)" fill-opacity="0.55"/>`
      : `<rect x="${cx - r / 2}" y="${cy - r / 3}" width="${r}" height="${(r * 2) / 3}" rx="8" fill="hsl(${tone.toFixed(0)},60%,40%)" fill-opacity="0.45"/>`);
  }
  const tag = h.subarray(28, 32).toString('hex');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${hgt}" viewBox="0 0 ${w} ${hgt}">`
    + `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue.toFixed(0)},65%,45%)"/>`
    + `<stop offset="1" stop-color="hsl(${hue2.toFixed(0)},70%,25%)"/></linearGradient></defs>`
    + `<rect width="${w}" height="${hgt}" fill="url(#g)"/>${shapes.join('')}`
    + `<text x="${w - 12}" y="${hgt - 12}" font-family="monospace" font-size="14" fill="#fff" fill-opacity="0.7" text-anchor="end">${tag}</text></svg>`;
}

/** Addresses that answer 404, so the client's fallbacks can be seen: reserved hosts and some full-size posters. */
export function missingPicture(address: string): boolean {
  let host = '';
  try {
    host = new URL(address).hostname;
  } catch {
    return false;
  }
  if (host.endsWith('.invalid')) return true;
  if (address.includes('/maxresdefault.jpg')) return crypto.createHash('sha256').update(address).digest()[0] < 64;
  return false;
}

export function imageRoutes(app: FastifyInstance, _ctx: AppContext): void {
  app.get('/img/proxy', {
    config: { public: true },
    schema: { querystring: { type: 'object', required: ['u'], properties: { u: { type: 'string', minLength: 1, maxLength: 4096 } } } },
  }, async (req, reply) => {
    const u = (req.query as { u: string }).u;
    if (missingPicture(u)) return fail(reply, 404, 'E_NO_IMAGE', '图片不存在');
    return reply
      .type('image/svg+xml')
      .header('cache-control', 'public, max-age=86400')
      .header('content-security-policy', "default-src 'none'; style-src 'unsafe-inline'")
      .header('x-content-type-options', 'nosniff')
      .send(pictureFor(u));
  });
}
