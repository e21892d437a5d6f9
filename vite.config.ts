import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { foldChunk, type OutputChunk } from './scripts/fold-chunk';
import { asciiOnly } from './scripts/bundle-text.mjs';

// `import { Button, Table } from 'antd'` becomes one import per component
// module, so that what a module uses is all it pulls in and evaluates (the
// package's index evaluates every component it names).
function antdPerComponent(): Plugin {
  const index = createRequire(import.meta.url).resolve('antd/es/index.js');
  const paths = new Map<string, string>();
  for (const m of readFileSync(index, 'utf8').matchAll(/export \{ default as (\w+) \} from '\.\/([\w-]+)';/g)) paths.set(m[1], `antd/es/${m[2]}`);
  return {
    name: 'vantor-antd-per-component',
    apply: 'build',
    enforce: 'post',
    transform(code, id) {
      if (id.includes('/node_modules/') || !/\.tsx?$/.test(id)) return null;
      if (!/from\s*["']antd["']/.test(code)) return null;
      // Each import stays on its line, so the earlier mappings still hold well enough.
      const out = code.replace(/import\s*\{([^}]*)\}\s*from\s*["']antd["'];?/g, (whole, names: string) => {
        const out: string[] = [];
        for (const part of names.split(',').map((x) => x.trim()).filter(Boolean)) {
          const [name, local = name] = part.split(/\s+as\s+/);
          const path = paths.get(name);
          if (!path) return whole;
          out.push(`import ${local} from '${path}';`);
        }
        return out.join('');
      });
      return { code: out, map: { mappings: '' } };
    },
  };
}

// The SHA-2 module holds SHA-256 (every request) and SHA-512 (only the
// browser-mode key, loaded on first use). Shared as one module it would sit
// in the application bundle whole; the key code gets its own instance, so
// each script keeps only the hash it calls.
function sha512WithTheKeyCode(): Plugin {
  return {
    name: 'vantor-sha512-with-key-code',
    apply: 'build',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (source !== '@noble/hashes/sha2.js' || !importer?.endsWith('/ui/device/devkey.ts')) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved && { ...resolved, id: resolved.id + '?key-code' };
    },
  };
}

// The widget kit and all it draws (ui/frame/KitPhases: the signed-in screens,
// the lock screen, toasts) are most of the program, and the sign-in screen,
// drawn from plain elements, needs none of it. AppRoot loads it with import();
// its chunk is folded back into the application bundle, as a function run on
// first use, so the sign-in screen is taken over and answers its first click
// without evaluating it, and the page keeps its files.
function signedInFolded(): Plugin {
  return {
    name: 'vantor-signed-in-folded',
    apply: 'build',
    enforce: 'post',
    generateBundle(_opts, bundle) {
      const chunks = Object.values(bundle).filter((c) => c.type === 'chunk') as OutputChunk[];
      for (const f of foldChunk(chunks, '/ui/frame/KitPhases.tsx')) delete bundle[f];
    },
  };
}

// The shell embeds exactly the entry page and three scripts: the application
// bundle, the bridge wrapper and the Ed25519 code (both loaded on first use).
// Anything else in the output (an extra chunk, a stylesheet) fails the build.
function exactOutput(): Plugin {
  return {
    name: 'vantor-exact-output',
    apply: 'build',
    enforce: 'post',
    writeBundle(_opts, bundle) {
      const files = Object.keys(bundle).filter((f) => !f.endsWith('.map'));
      const scripts = files.filter((f) => /^assets\/[^/]+\.js$/.test(f));
      const others = files.filter((f) => f !== 'index.html' && !scripts.includes(f));
      if (scripts.length !== 3 || others.length > 0 || !files.includes('index.html')) {
        this.error(`build must emit index.html and three scripts under assets/, got: ${files.sort().join(', ')}`);
      }
      for (const c of Object.values(bundle)) if (c.type === 'chunk') asciiOnly(c.code, c.fileName);
    },
  };
}

export default defineConfig({
  root: 'ui',
  base: './',
  plugins: [react(), antdPerComponent(), sha512WithTheKeyCode(), signedInFolded(), exactOutput()],
  build: {
    outDir: '../dist',
    // The two engines the program runs in: WebKitGTK 2.50 and the evergreen
    // WebView2 runtime. Nothing is lowered for older browsers.
    target: ['chrome120', 'safari18'],
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // What the scripts loaded on first use import is the application bundle, already in.
    modulePreload: false,
    chunkSizeWarningLimit: 2048,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/app-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        // Texts outside ASCII written as escapes: the engine then keeps each
        // script's source at one byte a character (scripts/bundle-text.mjs).
        charset: 'ascii',
      },
    },
  },
  server: { port: 5173, strictPort: true },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    exclude: ['ui/e2e/**', 'ui/e2e-window/**', 'node_modules/**'],
    environment: 'jsdom',
    setupFiles: ['ui/test-setup.ts'],
    // antd renders slowly in jsdom; a loaded two-core machine needs the room.
    testTimeout: 30_000,
  },
});
