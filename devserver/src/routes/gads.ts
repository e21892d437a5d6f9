import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../app.ts';

export function gadsRoutes(_api: FastifyInstance, _ctx: AppContext): void {}
