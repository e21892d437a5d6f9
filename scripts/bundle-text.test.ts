// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { asciiOnly } from './bundle-text.mjs';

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
