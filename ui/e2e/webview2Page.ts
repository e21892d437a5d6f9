// The page as the Windows program shows it, in Debian's Chromium (the engine
// family of WebView2): the built UI answered at the app origin from dist/ with
// the host's headers (as its WebResourceRequested handler does), the engine
// arguments the host hands the runtime, the WebView2 half of the command
// bridge, and a chrome.webview stand-in whose other end answers the commands
// as the shell would, signing with a real Ed25519 key. Every value that must
// match the program is read from the C++ sources, so the two cannot drift.
import { createHash, generateKeyPairSync, sign, type KeyObject } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page, type Route } from 'playwright-core';
import { chromiumPath, DIST_DIR, REPO_ROOT, signInReady } from './harness';

const source = (rel: string) => readFileSync(path.join(REPO_ROOT, rel), 'utf8');

/** The text of the adjacent C++ string literals that follow `marker` up to the next `;`. */
export function cppStringAfter(text: string, marker: string): string {
  const at = text.indexOf(marker);
  if (at < 0) throw new Error(`${marker} not found`);
  const end = text.indexOf(';', at);
  const pieces = text.slice(at + marker.length, end).match(/"((?:[^"\\]|\\.)*)"/g) ?? [];
  return pieces.map((p) => JSON.parse(p) as string).join('');
}

/** A raw string literal `name = R"JS(...)JS"` of a C++ file. */
function cppRawString(text: string, name: string): string {
  const m = text.match(new RegExp(`${name}\\s*=\\s*R"JS\\(([\\s\\S]*?)\\)JS"`));
  if (!m) throw new Error(`${name} not found`);
  return m[1];
}

const originHeader = source('src/webview/win/web_origin.h');
/** The origin the WebView2 window serves the UI under. */
export const APP_ORIGIN = cppStringAfter(originHeader, 'kWebViewAppOrigin[] =');
/** The engine arguments the host passes in the environment options (none before there were any). */
export const ENGINE_ARGUMENTS: string[] = originHeader.includes('kWebViewEngineArguments[] =')
  ? cppStringAfter(originHeader, 'kWebViewEngineArguments[] =').split(/\s+/).filter(Boolean)
  : [];
/** The policy the host sends with every page. */
export const CONTENT_SECURITY_POLICY = cppStringAfter(source('src/shell/config_record.cpp'), 'std::string content_security_policy() {');

const BRIDGE_TOKEN = 'e2e-webview2-token';

/** The bridge script as the host installs it for WebView2: the common part with the web-message transport. */
export function webMessageBridgeScript(token: string = BRIDGE_TOKEN): string {
  const cpp = source('src/webview/bridge_script.cpp');
  const transport = source('src/webview/win/web_message_transport.h');
  return cppRawString(cpp, 'kScript')
    .replace('@TRANSPORT@', cppRawString(transport, 'kWebMessageTransport'))
    .replace('@TOKEN@', JSON.stringify(token))
    .replace('@ORIGIN@', JSON.stringify(APP_ORIGIN))
    // Started without VANTOR_API_BASE, on Windows.
    .replace('@DEFAULT_BASE@', 'null')
    .replace('@VERIFIER@', JSON.stringify('windows-hello'))
    .replace('@REPORTS_DOWNLOADS@', 'false');
}

// The engine side of chrome.webview: posts go to the host, the host's answers
// come back as message events carrying the parsed JSON, as PostWebMessageAsJson
// delivers them.
const CHROME_WEBVIEW_STANDIN = `(() => {
  const post = window.__vantorHostPost;
  if (typeof post !== 'function') return;
  const listeners = new Set();
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', {
    value: Object.freeze({
      postMessage(text) {
        post(String(text)).then((answer) => {
          if (answer === null || answer === undefined) return;
          const e = new MessageEvent('message', { data: JSON.parse(answer) });
          for (const l of Array.from(listeners)) l(e);
        });
      },
      addEventListener(type, fn) { if (type === 'message') listeners.add(fn); },
      removeEventListener(type, fn) { if (type === 'message') listeners.delete(fn); },
    }),
  });
})();`;

const MIME: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/vnd.microsoft.icon',
  '.woff2': 'font/woff2',
};

/** Answers a request for the app origin the way the host's asset server does. */
async function serveAsset(route: Route): Promise<void> {
  const headers = { 'content-security-policy': CONTENT_SECURITY_POLICY, 'x-content-type-options': 'nosniff', 'cache-control': 'no-cache' };
  const notFound = () => route.fulfill({ status: 404, headers: { ...headers, 'content-type': 'text/plain' }, body: 'Not Found' });
  let rel: string;
  try {
    rel = decodeURIComponent(new URL(route.request().url()).pathname);
  } catch {
    return notFound();
  }
  if (rel === '/') rel = '/index.html';
  const file = path.resolve(DIST_DIR, '.' + rel);
  if (!file.startsWith(DIST_DIR + path.sep)) return notFound();
  let body: Buffer;
  try {
    body = readFileSync(file);
  } catch {
    return notFound();
  }
  const type = MIME[path.extname(file)] ?? 'application/octet-stream';
  return route.fulfill({ status: 200, headers: { ...headers, 'content-type': type }, body });
}

/** The device identity the stand-in shell keeps: a software Ed25519 key. */
export class ShellIdentity {
  private readonly key: KeyObject;
  readonly pubkeyPem: string;
  readonly fp: string;
  constructor() {
    const { publicKey, privateKey } = generateKeyPairSync('ed25519');
    this.key = privateKey;
    this.pubkeyPem = publicKey.export({ type: 'spki', format: 'pem' }).toString();
    this.fp = createHash('sha256').update(publicKey.export({ type: 'spki', format: 'der' })).digest('hex');
  }
  info() {
    return { pubkey_pem: this.pubkeyPem, fp: this.fp, backend: 'software', key_name: 'vantor-device' };
  }
  sign(message: string): string {
    return sign(null, Buffer.from(message, 'utf8'), this.key).toString('base64url');
  }
}

export type ShellCall = { name: string; args: unknown };

// The commands sign-in and the list pages call, answered as the shell answers them.
function answerCommand(identity: ShellIdentity, name: string, args: Record<string, unknown>): [ok: boolean, value: unknown] {
  switch (name) {
    case 'identity_info':
    case 'identity_ensure':
      return [true, identity.info()];
    case 'sign_message':
      if (typeof args.message !== 'string') return [false, '命令 sign_message 缺少参数 message'];
      return [true, identity.sign(args.message)];
    case 'hello_verify':
      return [true, 'verified'];
    case 'hello_available':
      return [true, true];
    case 'set_capture_protection':
      return [true, 'excluded'];
    case 'open_external':
      return [true, null];
    default:
      return [false, `替身不认识命令 ${name}`];
  }
}

export type WindowsPage = {
  context: BrowserContext;
  page: Page;
  /** Commands the page called, in order. */
  calls: ShellCall[];
  /** Console lines and page errors, in order. */
  console: string[];
  close(): Promise<void>;
};

export type ForwardProxy = {
  port: number;
  /** host:port of every request it carried, in order. */
  carried: string[];
  stop(): Promise<void>;
};

/**
 * An HTTP proxy on loopback that stands in for the network: requests for the
 * listed host:port pairs go to the demo server on 127.0.0.1:`targetPort`
 * unchanged (method, path, headers, body); anything else is refused.
 */
export async function startForwardProxy(targetPort: number, hosts: string[]): Promise<ForwardProxy> {
  const carried: string[] = [];
  const proxy = http.createServer((req, res) => {
    let target: URL;
    try {
      target = new URL(req.url ?? '');
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (target.protocol !== 'http:' || !hosts.includes(target.host)) {
      res.writeHead(502, { 'content-type': 'text/plain' }).end('not on this network');
      return;
    }
    carried.push(target.host);
    const headers = { ...req.headers };
    delete headers['proxy-connection'];
    const upstream = http.request({ host: '127.0.0.1', port: targetPort, method: req.method, path: target.pathname + target.search, headers }, (up) => {
      res.writeHead(up.statusCode ?? 502, up.headers);
      up.pipe(res);
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  // A tunnel (https) would leave the machine's stand-in network: refused.
  proxy.on('connect', (_req, socket) => socket.end('HTTP/1.1 502 Bad Gateway\r\n\r\n'));
  await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  const port = (proxy.address() as { port: number }).port;
  return {
    port,
    carried,
    stop: () => new Promise<void>((resolve) => {
      proxy.closeAllConnections();
      proxy.close(() => resolve());
    }),
  };
}

/**
 * Chromium with the host's engine arguments. `hostRules` maps the API server's
 * host name to loopback; every other name fails to resolve, so nothing leaves
 * the machine; with `proxyPort` every address but loopback goes to that proxy.
 * `engineArguments` stands in for the host's (the default).
 */
export async function launchWindowsEngine(hostRules: string, proxyPort?: number, engineArguments: string[] = ENGINE_ARGUMENTS): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      ...engineArguments,
      // Loopback stays direct (the engine's default bypass); everything else goes to the stand-in network.
      ...(proxyPort ? [`--proxy-server=http://127.0.0.1:${proxyPort}`] : []),
      `--host-resolver-rules=${hostRules}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1`,
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-pings',
    ],
  });
}

/** A fresh page on the app origin showing the sign-in screen, inside the stand-in shell. */
export async function openWindowsApp(browser: Browser, identity = new ShellIdentity()): Promise<WindowsPage> {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN', serviceWorkers: 'block' });
  const calls: ShellCall[] = [];
  const lines: string[] = [];
  // What the host does with a posted message: only app documents get an answer.
  await context.exposeBinding('__vantorHostPost', ({ frame }, text: string): string | null => {
    if (new URL(frame.url()).origin !== APP_ORIGIN) return null;
    const m = /^(\d{1,9}):(.*)$/s.exec(text);
    if (!m) return null;
    const rest = m[2];
    if (!rest.startsWith(BRIDGE_TOKEN)) return null;
    const call = /^(\d+):/.exec(rest.slice(BRIDGE_TOKEN.length));
    if (!call) return null;
    const start = BRIDGE_TOKEN.length + call[0].length;
    const name = rest.slice(start, start + Number(call[1]));
    let args: Record<string, unknown>;
    try {
      args = JSON.parse(rest.slice(start + name.length)) as Record<string, unknown>;
    } catch {
      return JSON.stringify({ id: Number(m[1]), reply: '0' + JSON.stringify(`命令 ${name} 的参数不是 JSON`) });
    }
    calls.push({ name, args });
    const [ok, value] = answerCommand(identity, name, args ?? {});
    return JSON.stringify({ id: Number(m[1]), reply: (ok ? '1' : '0') + JSON.stringify(value) });
  });
  // The host grants the app origin, and only it, the local-network
  // permission the engine's checks ask for (WinWindow::on_permission).
  await context.grantPermissions(['local-network-access'], { origin: APP_ORIGIN });
  await context.addInitScript({ content: CHROME_WEBVIEW_STANDIN });
  await context.addInitScript({ content: webMessageBridgeScript() });
  await context.route(`${APP_ORIGIN}/**`, serveAsset);
  const page = await context.newPage();
  page.on('console', (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`));
  await page.goto(APP_ORIGIN + '/');
  await signInReady(page);
  const close = async () => {
    await context.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  };
  return { context, page, calls, console: lines, close };
}
