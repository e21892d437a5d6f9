// The update endpoint: signed manifests and their packages from a folder
// (scripts/sign-update.mjs writes both). The server only picks the newest
// one for the asking platform; the client checks the signature itself.
import fs from 'node:fs';
import path from 'node:path';
import type { FastifyInstance } from 'fastify';
import fastifyStatic from '@fastify/static';

type Offer = { version: number[]; body: string };

const NAME = /^[a-z0-9_]{1,32}$/;
const VERSION = /^(\d{1,5})\.(\d{1,5})\.(\d{1,5})$/;

function parseVersion(text: string): number[] | null {
  const m = VERSION.exec(text);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

function compare(a: number[], b: number[]): number {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

function offers(dir: string, target: string, arch: string): Offer[] {
  let names: string[] = [];
  try {
    names = fs.readdirSync(dir);
  } catch {
    return [];
  }
  const found: Offer[] = [];
  for (const name of names) {
    if (!name.startsWith(`${target}-${arch}-`) || !name.endsWith('.json')) continue;
    try {
      const body = fs.readFileSync(path.join(dir, name), 'utf8');
      const manifest = JSON.parse(Buffer.from(JSON.parse(body).manifest, 'base64').toString('utf8'));
      const version = parseVersion(String(manifest.version));
      if (version && manifest.target === target && manifest.arch === arch) found.push({ version, body });
    } catch {
      // a file that is no manifest is not offered
    }
  }
  return found;
}

export async function updateRoutes(app: FastifyInstance, dir: string) {
  app.get<{ Params: { target: string; arch: string; current: string } }>(
    '/updater/:target/:arch/:current',
    { config: { public: true } },
    async (req, reply) => {
      const { target, arch, current } = req.params;
      const running = parseVersion(current);
      if (!NAME.test(target) || !NAME.test(arch) || !running)
        return reply.code(400).type('text/plain; charset=utf-8').send('bad update query');
      const newest = offers(dir, target, arch)
        .filter((o) => compare(o.version, running) > 0)
        .sort((a, b) => compare(b.version, a.version))[0];
      if (!newest) return reply.code(204).send();
      return reply.type('application/json').header('cache-control', 'no-store').send(newest.body);
    },
  );
  // Byte ranges, so a broken download resumes.
  await app.register(fastifyStatic, {
    root: path.join(dir, 'files'),
    prefix: '/updates/files/',
    decorateReply: false,
    acceptRanges: true,
    index: false,
    dotfiles: 'deny',
    serve: true,
  });
}
