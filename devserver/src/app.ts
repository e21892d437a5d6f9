import fs from 'node:fs';
import Fastify, { LogController, type FastifyInstance, type FastifyRequest } from 'fastify';
import cors from '@fastify/cors';
import fastifyStatic from '@fastify/static';
import type { ServerConfig } from './config.ts';
import { getMeta, openDb, setMeta } from './db.ts';
import { ApiError, fail } from './envelope.ts';
import { Verifier } from './auth.ts';
import { seedCore } from './seed-core.ts';
import { seedContent } from './seed-content.ts';
import { Engine } from './engine.ts';
import type { AppContext } from './context.ts';
import { sessionRoutes } from './routes/session.ts';
import { gadsRoutes } from './routes/gads.ts';
import { adheartRoutes } from './routes/adheart.ts';
import { favRoutes } from './routes/fav.ts';
import { domainRoutes } from './routes/domains.ts';
import { imageRoutes } from './routes/img.ts';
import { jobRoutes } from './routes/jobs.ts';
import { adminRoutes } from './routes/admin.ts';
import { summaryRoutes } from './routes/summary.ts';
import { updateRoutes } from './routes/updates.ts';

/** The page's content-security policy, the same the desktop shell sends with its own pages. */
export const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "img-src 'self' data: blob: https: http:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "script-src 'self'",
  "connect-src 'self' http: https: ws: wss:",
  'frame-src https://www.youtube.com https://www.youtube-nocookie.com',
].join('; ');

export const SHELL_ORIGINS = ['vantor://app', 'https://app.vantor.invalid', 'http://localhost:5173', 'http://127.0.0.1:5173'];

const SIGNED_HEADERS = ['content-type', 'authorization', 'x-vdevice', 'x-vts', 'x-vnonce', 'x-vsig'];

export async function buildApp(config: ServerConfig): Promise<{ app: FastifyInstance; ctx: AppContext }> {
  const db = openDb(config.dataDir);
  if (getMeta(db, 'seeded') !== '1') {
    db.transaction(() => {
      const now = config.now();
      seedCore(db, now);
      seedContent(db, now);
      setMeta(db, 'seeded', '1');
    })();
  }

  const app = Fastify({
    bodyLimit: 8 * 1024 * 1024,
    logController: new LogController({ disableRequestLogging: true }),
    logger: config.logLevel === 'silent' ? false : {
      level: config.logLevel,
      // Only method, path and status: headers carry the bearer token and the signature.
      serializers: {
        req: (req: FastifyRequest) => ({ method: req.method, url: req.url.split('?')[0] }),
        res: (res: { statusCode: number }) => ({ statusCode: res.statusCode }),
      },
    },
  });

  // One line per answer: method, path without query, status.
  app.addHook('onResponse', async (req, reply) => {
    req.log.info(`${req.method} ${req.url.split('?')[0]} ${reply.statusCode} ${reply.elapsedTime.toFixed(1)}ms`);
  });

  const verifier = new Verifier(db, config.now, config.tsWindowMs);
  const engine = new Engine(db, config);
  const ctx: AppContext = { db, config, verifier, engine };
  app.addHook('onClose', async () => {
    engine.stop();
    db.close();
  });

  // Signatures cover the exact bytes received, so keep them before parsing.
  app.removeAllContentTypeParsers();
  app.addContentTypeParser('*', { parseAs: 'buffer' }, (req, body: Buffer, done) => {
    req.rawBody = body;
    const type = String(req.headers['content-type'] ?? '');
    if (body.length === 0) return done(null, undefined);
    if (!/^application\/(.+\+)?json\b/i.test(type)) return done(null, undefined);
    try {
      done(null, JSON.parse(body.toString('utf8')));
    } catch {
      done(new ApiError(400, 'E_BAD_JSON', '请求体不是 JSON'), undefined);
    }
  });

  // The UI served by this server may be opened as localhost or 127.0.0.1 and talk to the other name.
  const ownOrigins = [`http://127.0.0.1:${config.port}`, `http://localhost:${config.port}`];
  const origins = new Set([...SHELL_ORIGINS, ...ownOrigins, ...config.corsOrigins]);
  await app.register(cors, {
    origin: (origin, cb) => cb(null, origin !== undefined && origins.has(origin)),
    methods: ['GET', 'POST', 'DELETE', 'OPTIONS'],
    allowedHeaders: SIGNED_HEADERS,
    maxAge: 600,
  });

  app.setErrorHandler((err, req, reply) => {
    if (err instanceof ApiError) return fail(reply, err.status, err.code, err.hint);
    const e = err as { validation?: unknown; statusCode?: number; code?: string; message: string };
    if (e.validation) return fail(reply, 400, req.method === 'GET' ? 'E_BAD_QUERY' : 'E_BAD_REQUEST', e.message);
    if (e.statusCode === 413) return fail(reply, 413, 'E_TOO_LARGE', '请求体太大');
    if (e.statusCode && e.statusCode >= 400 && e.statusCode < 500) return fail(reply, e.statusCode, 'E_BAD_REQUEST', e.message);
    req.log.error({ err: { message: e.message, code: e.code } }, 'handler failed');
    return fail(reply, 500, 'E_INTERNAL', '服务端内部错误');
  });

  app.setNotFoundHandler((req, reply) => {
    if (req.url.startsWith('/api/')) return fail(reply, 404, 'E_NOT_FOUND', `没有这个接口：${req.method} ${req.url.split('?')[0]}`);
    return reply.code(404).type('text/plain; charset=utf-8').header('content-security-policy', CONTENT_SECURITY_POLICY).send('404 Not Found');
  });

  app.get('/health', { config: { public: true } }, async () => ({ ok: true, service: 'vantor-devserver', time: config.now() }));

  // Every route of the API plugin needs a signed session unless it says it is public. The hook
  // belongs to the routes, not to a path prefix: the router decodes and matches paths that a
  // string test on the raw address would miss ("/%61pi/stats").
  await app.register(async (api) => {
    api.addHook('preValidation', async (req) => {
      if (req.routeOptions.config?.public) return;
      req.auth = verifier.verifyRequest(req);
      // An empty query value means "no filter"; drop it before the schema sees it.
      const query = req.query as Record<string, unknown> | undefined;
      if (query && typeof query === 'object') {
        for (const k of Object.keys(query)) if (query[k] === '') delete query[k];
      }
    });
    sessionRoutes(api, ctx);
    gadsRoutes(api, ctx);
    adheartRoutes(api, ctx);
    favRoutes(api, ctx);
    domainRoutes(api, ctx);
    jobRoutes(api, ctx);
    adminRoutes(api, ctx);
    summaryRoutes(api, ctx);
  });
  imageRoutes(app, ctx);
  await updateRoutes(app, config.updatesDir);

  // The built client UI, at the server's own origin (browser mode).
  if (fs.existsSync(config.distDir)) {
    await app.register(fastifyStatic, {
      root: config.distDir,
      index: ['index.html'],
      wildcard: true,
      setHeaders: (res) => {
        res.header('content-security-policy', CONTENT_SECURITY_POLICY);
        res.header('x-content-type-options', 'nosniff');
      },
    });
  } else {
    app.get('/', { config: { public: true } }, async (_req, reply) =>
      reply.code(404).type('text/plain; charset=utf-8').header('content-security-policy', CONTENT_SECURITY_POLICY)
        .send('client UI not built: run `npm run build` in the project root'));
  }

  engine.start();
  return { app, ctx };
}
