import crypto from 'node:crypto';
import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { fail } from '../envelope.ts';
import { pictureFor } from '../picture.ts';


// Encoding takes a few milliseconds a picture: the recent ones are kept (a few MB).
const CACHED = 512;
const cache = new Map<string, Buffer>();
function cachedPicture(address: string): Buffer {
  let jpg = cache.get(address);
  if (jpg) {
    cache.delete(address);
  } else {
    jpg = pictureFor(address);
    if (cache.size >= CACHED) cache.delete(cache.keys().next().value!);
  }
  cache.set(address, jpg);
  return jpg;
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
      .type('image/jpeg')
      .header('cache-control', 'public, max-age=86400')
      .header('content-security-policy', "default-src 'none'")
      .header('x-content-type-options', 'nosniff')
      .send(cachedPicture(u));
  });
}
