// The UI's floors run one way: lib → device → api → session → pages/common →
// pages → frame → main. A folder never imports one above it, a menu page never
// imports another, and no module imports itself round a circle.
import fs from 'node:fs';
import tsParser from '@typescript-eslint/parser';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';

const floors = ['ui/lib', 'ui/device', 'ui/api', 'ui/session', 'ui/pages/common', 'ui/pages', 'ui/frame'];
const main = ['ui/main.tsx', 'ui/prerender.tsx'];
const pages = fs
  .readdirSync('ui/pages', { withFileTypes: true })
  .filter((e) => e.isDirectory() && e.name !== 'common')
  .map((e) => e.name);

const zones = [];
floors.forEach((target, i) => {
  const above = floors.slice(i + 1).concat(main);
  if (target === 'ui/pages/common') {
    zones.push({ target, from: 'ui/pages', except: ['./common'], message: 'pages/common sits below the pages' });
    above.splice(above.indexOf('ui/pages'), 1);
  }
  for (const from of above) zones.push({ target, from, message: `${target} sits below ${from}` });
});
for (const page of pages) {
  zones.push({
    target: `ui/pages/${page}`,
    from: 'ui/pages',
    except: ['./common', `./${page}`],
    message: 'a menu page does not import another; what they share lives in pages/common',
  });
}

export default [
  {
    files: ['ui/**/*.{ts,tsx}'],
    ignores: ['ui/e2e/**', 'ui/e2e-window/**'],
    languageOptions: {
      parser: tsParser,
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: {
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs', '.d.mts'] })],
    },
    rules: {
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      // The hooks' dependency lists are checked where the code has not said why not.
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Tests stand above every floor: they may bring any of them together.
    files: ['ui/**/*.{ts,tsx}'],
    ignores: ['ui/e2e/**', 'ui/e2e-window/**', 'ui/test/**', 'ui/**/*.test.{ts,tsx}', 'ui/test-setup.ts'],
    rules: {
      'import-x/no-restricted-paths': ['error', { zones }],
    },
  },
];
