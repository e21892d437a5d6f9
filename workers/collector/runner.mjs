// The collector worker shipped beside the program: started by the shell as
//   node runner.mjs --api <API base>
// It checks that the API server answers and reports what it found, one line
// on stdout; failures go to stderr with a non-zero exit code.
const args = process.argv.slice(2);
const at = args.indexOf('--api');
const api = at >= 0 && at + 1 < args.length ? args[at + 1] : 'http://127.0.0.1:8710';

let url;
try {
  url = new URL('/health', api);
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(`not an http(s) address: ${api}`);
} catch (e) {
  process.stderr.write(`collector: bad API base ${JSON.stringify(api)}: ${e.message}\n`);
  process.exit(2);
}

process.stdout.write(`collector: checking ${url.origin}\n`);
try {
  const res = await fetch(url, { signal: AbortSignal.timeout(10_000) });
  const body = await res.json().catch(() => null);
  if (!res.ok || !body?.ok) throw new Error(`HTTP ${res.status}`);
  process.stdout.write(`collector: API server ${url.origin} answers (${body.service ?? 'unknown service'})\n`);
} catch (e) {
  process.stderr.write(`collector: API server ${url.origin} does not answer: ${e.message}\n`);
  process.exit(1);
}
