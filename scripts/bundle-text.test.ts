// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { fillBundleText } from './bundle-text.mjs';

const MARK = '__VANTOR_KIT_STYLES__';
// Quotes, escapes, template syntax, a closing tag and line separators, as CSS may hold them.
const TEXT = 'a"b\'c`d\\e${x}</style>\u2028\u2029\n.x{content:"\\2014"}';
const run = (code: string) => new Function(code)() as string;

describe('a text written over its mark in a built script', () => {
  test.each([
    ['single quotes', `'"${MARK}"'`],
    ['backticks', `\`"${MARK}"\``],
    ['double quotes', `"\\"${MARK}\\""`],
  ])('in %s reads back the same', (_name, literal) => {
    const code = `const t=JSON.parse(${literal});return t===\`${MARK}\`?'':t;`;
    // Unfilled, the mark reads as no text.
    expect(run(code)).toBe('');
    expect(run(fillBundleText(code, MARK, TEXT))).toBe(TEXT);
  });

  test.each([
    ['absent', 'return JSON.parse(`"other"`)', 0],
    ['twice', `JSON.parse('"${MARK}"');return JSON.parse(\`"${MARK}"\`)`, 2],
  ])('a mark %s fails the build', (_name, code, count) => {
    expect(() => fillBundleText(code, MARK, TEXT)).toThrow(`the mark ${MARK} is in the script ${count} times, not once`);
  });
});
