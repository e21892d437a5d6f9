// Public face of the API client. Pages import from here.
export { resolveApiBase, saveApiBase, imageProxyUrl, DEFAULT_API_BASE, API_BASE_KEY } from './base';
export { apiRequest, postPublic, probeHealth, SESSION_ENDING_CODES, type ApiAnswer, type ApiMethod } from './client';
export { toError } from '../lib/errors';
export { newNonce, sha256Hex } from '../lib/hash';
