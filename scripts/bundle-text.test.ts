// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { asciiOnly, fillBundleText } from './bundle-text.mjs';

const MARK = '__VANTOR_KIT_STYLES__';
// Quotes, escapes, template syntax, a closing tag, line separators and text
// outside ASCII (a font's name, a symbol beyond the first plane), as CSS may hold them.
const TEXT = 'a"b\'c`d\\e${x}</style>\u2028\u2029\n.x{content:"\\2014"}.y{font-family:"微软雅黑";content:"😀"}';
const ASCII = /^[\x00-\x7f]*$/;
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
    const filled = fillBundleText(code, MARK, TEXT);
    expect(run(filled)).toBe(TEXT);
    expect(filled).toMatch(ASCII);
  });

  test.each([
    ['absent', 'return JSON.parse(`"other"`)', 0],
    ['twice', `JSON.parse('"${MARK}"');return JSON.parse(\`"${MARK}"\`)`, 2],
  ])('a mark %s fails the build', (_name, code, count) => {
    expect(() => fillBundleText(code, MARK, TEXT)).toThrow(`the mark ${MARK} is in the script ${count} times, not once`);
  });
});

describe('a built script outside ASCII', () => {
  test.each([
    ['a text', 'const t="G Ads 素材";', 'U+7D20, line 1'],
    ['a symbol beyond the first plane, on the second line', 'const a=1;\nconst t="😀";', 'U+1F600, line 2'],
    ['a line separator', 'const t="a\u2028b";', 'U+2028, line 1'],
  ])('holding %s fails the build, naming the character and its line', (_name, code, where) => {
    expect(() => asciiOnly(code, 'app-x.js')).toThrow(`app-x.js holds a character outside ASCII (${where})`);
  });

  test('an ASCII script passes unchanged', () => {
    const code = 'const t="G Ads \\u7d20\\u6750";';
    expect(asciiOnly(code, 'app-x.js')).toBe(code);
  });
});
