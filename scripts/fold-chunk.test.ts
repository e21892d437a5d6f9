// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeEach, describe, expect, test } from 'vitest';
import { foldChunk, type OutputChunk } from './fold-chunk';

// Chunks shaped as the bundler writes them: a runtime helper chunk shared by
// the entry and the lazy chunk, and a chunk loaded on first use that imports
// from the entry (as the bridge wrapper does).
const chunk = (fileName: string, code: string, imports: string[] = [], extra: Partial<OutputChunk> = {}): OutputChunk => ({
  fileName,
  code,
  imports,
  isEntry: false,
  facadeModuleId: `/src/${fileName.replace(/^assets\//, '').replace(/-\w+\.js$/, '.ts')}`,
  ...extra,
});

const log = () => (globalThis as unknown as { __log: string[] }).__log;

function fixture(lazyBody = 'log("lazy");var q=()=>r()+n+h(0);') {
  return [
    chunk('assets/runtime-R1.js', 'var e=(f)=>f;export{e as t};'),
    chunk(
      'assets/app-A1.js',
      'import{t as e}from"./runtime-R1.js";var log=(x)=>globalThis.__log.push(x);log("entry");var n=e(1);function r(){return n+1}' +
        'globalThis.__load=()=>import("./lazy-L1.js");export{r as a,n as b,log as c};',
      ['assets/runtime-R1.js'],
      { isEntry: true, facadeModuleId: '/src/main.tsx' },
    ),
    chunk(
      'assets/lazy-L1.js',
      `import{t as h}from"./runtime-R1.js";import{a as r,b as n,c as log}from"./app-A1.js";${lazyBody}export{q as value};`,
      ['assets/runtime-R1.js', 'assets/app-A1.js'],
    ),
    chunk('assets/bridge-B1.js', 'import{a as e}from"./app-A1.js";export{e as x};', ['assets/app-A1.js']),
  ];
}

const dir = mkdtempSync(path.join(tmpdir(), 'vantor-fold-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
let n = 0;
// Writes the folded entry and evaluates it as a module of its own.
async function load(chunks: OutputChunk[]) {
  const removed = foldChunk(chunks, '/src/lazy.ts');
  const file = path.join(dir, `entry${n++}.mjs`);
  writeFileSync(file, chunks.find((c) => c.isEntry)!.code);
  const entry = await import(/* @vite-ignore */ pathToFileURL(file).href);
  return { removed, entry, lazy: (globalThis as unknown as { __load: () => Promise<{ value: () => number }> }).__load };
}

beforeEach(() => {
  (globalThis as unknown as { __log: string[] }).__log = [];
});

describe('folding the lazy chunk into the entry', () => {
  test('the entry runs at once, the folded code only when imported, and once', async () => {
    const { removed, entry, lazy } = await load(fixture());
    expect(removed.sort()).toEqual(['assets/lazy-L1.js', 'assets/runtime-R1.js']);
    // The entry still exports what other chunks import from it.
    expect(entry.a()).toBe(2);
    expect(log()).toEqual(['entry']);
    const first = await lazy();
    expect(first.value()).toBe(3);
    expect(await lazy()).toBe(first);
    expect(log()).toEqual(['entry', 'lazy']);
  });

  test('a failure of the folded code is thrown again without running it again', async () => {
    const { lazy } = await load(fixture('log("lazy");throw new Error("boom");var q=1;'));
    await expect(lazy()).rejects.toThrow('boom');
    await expect(lazy()).rejects.toThrow('boom');
    expect(log()).toEqual(['entry', 'lazy']);
  });

  // Output of another shape fails the build rather than the page.
  test.each<[string, (c: OutputChunk[]) => void, string]>([
    ['no chunk for the module', (c) => void c.splice(2, 1), 'no entry chunk or no chunk for /src/lazy.ts'],
    ['the entry never imports it', (c) => void (c[1].code = c[1].code.replace('import("./lazy-L1.js")', 'null')), 'the entry never imports assets/lazy-L1.js'],
    [
      'it imports a chunk that stays a file',
      (c) => {
        c[2].code = `import{x as z}from"./bridge-B1.js";${c[2].code}`;
        c[2].imports.push('assets/bridge-B1.js');
      },
      'assets/lazy-L1.js imports bridge-B1.js',
    ],
    ['a chunk that stays a file imports it', (c) => void c[3].imports.push('assets/lazy-L1.js'), 'assets/bridge-B1.js imports assets/lazy-L1.js'],
    ['an import without bindings', (c) => void (c[2].code = `import"./bridge-B1.js";${c[2].code}`), 'a chunk has an import without bindings'],
  ])('%s', (_name, change, message) => {
    const chunks = fixture();
    change(chunks);
    expect(() => foldChunk(chunks, '/src/lazy.ts')).toThrow(`fold: ${message}`);
  });
});
