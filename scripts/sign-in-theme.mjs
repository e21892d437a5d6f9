// Writes ui/frame/signInTheme.derived.ts: the widget kit's dark algorithm over
// its default seed with the primary colour and font list of ui/frame/signInTheme.ts, as the
// kit hands it the seed. Run after upgrading the kit when signInTheme.test.ts
// says the kept colours differ from what the kit derives.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { theme } = createRequire(import.meta.url)(path.join(root, 'node_modules/antd/lib/index.js'));
const primary = /export const PRIMARY = '(#[0-9a-fA-F]+)'/.exec(readFileSync(path.join(root, 'ui/frame/signInTheme.ts'), 'utf8'))?.[1];
const fontFamily = /export const FONT_FAMILY = "([^"]+)"/.exec(readFileSync(path.join(root, 'ui/frame/signInTheme.ts'), 'utf8'))?.[1];
if (!primary || !fontFamily) throw new Error('sign-in-theme: no PRIMARY or FONT_FAMILY in ui/frame/signInTheme.ts');
// The kit merges its default seed with the configured token in this order.
const seed = { ...theme.defaultSeed, colorPrimary: primary, fontFamily };
const map = theme.darkAlgorithm(seed);
const out = path.join(root, 'ui/frame/signInTheme.derived.ts');
writeFileSync(
  out,
  `// Written by scripts/sign-in-theme.mjs from the widget kit's dark algorithm; do not edit.\n` +
    `export const SIGN_IN_SEED = ${JSON.stringify(seed, null, 2)};\n\n` +
    `export const SIGN_IN_MAP = ${JSON.stringify(map, null, 2)};\n`,
);
console.log(`sign-in-theme: ${Object.keys(map).length} tokens into ${path.relative(root, out)}`);
