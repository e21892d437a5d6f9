// Part of `npm run build`, after the client build: renders the signed-out
// screen in Node (ui/prerender.tsx) and writes it, with the widget kit's
// styles for it, into dist/index.html. The page then paints the sign-in screen
// before its script has run. Only markup and <style> elements go in: the
// page's policy allows inline styles, never inline script. The signed-in
// layout's styles go into the application bundle (ui/frame/kitStylesText.ts).
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { asciiOnly, fillBundleText } from './bundle-text.mjs';
import { dropUnusedRules } from './kit-rules.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// Another output directory may be given (builds kept side by side for comparison).
const page = path.join(path.resolve(process.argv[2] ?? path.join(root, 'dist')), 'index.html');
const mode = process.env.NODE_ENV === 'development' ? 'development' : 'production';
const out = mkdtempSync(path.join(tmpdir(), 'vantor-prerender-'));
try {
  // One bundle with every dependency inside, so that the widget kit and its
  // style cache are one copy each, as in the page.
  await build({
    configFile: false,
    root: path.join(root, 'ui'),
    mode,
    logLevel: 'warn',
    plugins: [react()],
    define: { 'process.env.NODE_ENV': JSON.stringify(mode) },
    ssr: { noExternal: true, target: 'node' },
    build: {
      ssr: 'prerender.tsx',
      outDir: out,
      emptyOutDir: true,
      minify: false,
      rolldownOptions: { output: { format: 'esm', entryFileNames: 'prerender.mjs', codeSplitting: false } },
    },
  });
  const { prerender, signedInStyles, plainScreenMismatches } = await import(pathToFileURL(path.join(out, 'prerender.mjs')).href);
  const mismatches = plainScreenMismatches();
  if (mismatches.length) throw new Error(`prerender: the plain sign-in screen differs from the widget kit's in: ${mismatches.join(', ')}`);
  const { markup, styles } = prerender();
  const kit = dropUnusedRules(signedInStyles());
  if (!kit.includes('.ant-btn') || /<\/?(style|template)/i.test(kit)) throw new Error('prerender: the signed-in styles did not render');
  if (!markup.includes('1. 注册本机设备')) throw new Error('prerender: the sign-in screen did not render');
  if (/<script/i.test(markup + styles)) throw new Error('prerender: the copy must not hold a script');
  let html = readFileSync(page, 'utf8');
  const emptyRoot = '<div id="root"></div>';
  if (!html.includes(emptyRoot)) throw new Error('prerender: dist/index.html has no empty root');
  // The kit's styles go before the page's own, where the kit would put them.
  const ownStyle = html.indexOf('<style>');
  if (ownStyle < 0) throw new Error('prerender: dist/index.html has no style element');
  html = html.slice(0, ownStyle) + styles + '\n    ' + html.slice(ownStyle);
  html = html.replace(emptyRoot, `<div id="root">${markup}</div>`);
  writeFileSync(page, html);
  // The signed-in layout's styles: a text in the script costs the sign-in
  // screen a scan, the same text in the page its parse before the first paint.
  const assets = path.join(path.dirname(page), 'assets');
  const bundles = readdirSync(assets).filter((f) => /^app-.*\.js$/.test(f));
  if (bundles.length !== 1) throw new Error(`prerender: ${assets} has ${bundles.length} application bundles`);
  const bundle = path.join(assets, bundles[0]);
  writeFileSync(bundle, asciiOnly(fillBundleText(readFileSync(bundle, 'utf8'), '__VANTOR_KIT_STYLES__', kit), bundles[0]));
  console.log(`prerender: sign-in screen ${markup.length} B markup, ${styles.length} B styles, signed-in styles ${kit.length} B into ${page}`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
