// @vitest-environment node
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

// What the page evaluates before the sign-in screen answers its first click:
// main.tsx and everything it imports statically (import() is on first use).
const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui');

function resolve(from: string, spec: string): string | null {
  const base = path.resolve(path.dirname(from), spec);
  for (const f of [base, `${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')]) {
    if (existsSync(f) && /\.tsx?$/.test(f)) return f;
  }
  return null;
}

// Static imports and re-exports, types left out.
const STATIC = /^\s*(?:import|export)\s+(?!type\b)(?:[^'"]*?\sfrom\s*)?['"]([^'"]+)['"]/gm;

function startImports(entry: string) {
  const files = new Set<string>();
  const packages = new Set<string>();
  const todo = [entry];
  while (todo.length) {
    const file = todo.pop()!;
    if (files.has(file)) continue;
    files.add(file);
    for (const [, spec] of readFileSync(file, 'utf8').matchAll(STATIC)) {
      if (spec.startsWith('.')) {
        const next = resolve(file, spec);
        if (next) todo.push(next);
      } else packages.add(spec.startsWith('@') ? spec.split('/').slice(0, 2).join('/') : spec.split('/')[0]);
    }
  }
  return { files: [...files].map((f) => path.relative(ui, f)), packages: [...packages] };
}

describe('the sign-in screen\'s start', () => {
  const { files, packages } = startImports(path.join(ui, 'main.tsx'));

  test('evaluates no module of the widget kit, its icons or styles', () => {
    expect(packages.filter((p) => /^(antd|@ant-design\/|@rc-component\/|dayjs)/.test(p))).toEqual([]);
    // React itself and the hash every signed request needs; nothing else from outside.
    expect(packages.filter((p) => !['react', 'react-dom', '@noble/hashes'].includes(p))).toEqual([]);
    expect(packages).toContain('react-dom');
  });

  test('holds the sign-in screen and not what the kit draws', () => {
    expect(files).toContain('session/SignInScreen.tsx');
    for (const f of ['frame/KitPhases.tsx', 'frame/MainLayout.tsx', 'session/LockScreen.tsx', 'session/HandedOverToasts.tsx', 'frame/SignInKitView.tsx']) {
      expect(files).not.toContain(f);
    }
  });
});
