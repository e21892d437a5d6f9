// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import { dropUnusedRules } from './kit-rules.mjs';

const W = ':where(.css-x)';

describe('signed-in styles without what no page can match', () => {
  test.each([
    ['a right-to-left rule goes', `${W}.ant-btn-rtl{direction:rtl;}`, ''],
    ['a right-to-left part of a rule goes, the rest stays', `${W}.ant-tag-rtl .x,${W}.ant-tag .x{margin:0;}`, `${W}.ant-tag .x{margin:0;}`],
    ['a rule whose class only ends in "rtl" stays', `${W}.ant-btn-rtlx{color:red;}`, `${W}.ant-btn-rtlx{color:red;}`],
    ['a column of an unused breakpoint goes, its media block with it', `@media (min-width: 576px){${W}.ant-col-sm-24{display:block;}${W}.ant-col-sm-push-3{left:12.5%;}}`, ''],
    [
      'offset, push, pull and order columns go, at any breakpoint',
      `${W}.ant-col-offset-6{margin-inline-start:25%;}${W}.ant-col-push-1,${W}.ant-col-pull-1,${W}.ant-col-order-2{order:2;}${W}.ant-col-xl-offset-2{margin:0;}`,
      '',
    ],
    [
      'the xs and xl breakpoints stay',
      `${W}.ant-col-xs-24{flex:0 0 100%;}@media (min-width: 1200px){${W}.ant-col-xl-12{flex:0 0 50%;}}`,
      `${W}.ant-col-xs-24{flex:0 0 100%;}@media (min-width: 1200px){${W}.ant-col-xl-12{flex:0 0 50%;}}`,
    ],
    [
      'a plain span, the base column and the form label column stay',
      `${W}.ant-col-12{flex:0 0 50%;}${W}.ant-col{position:relative;}${W}.ant-form-item-row>.ant-col-24.ant-form-item-label{padding:0;}`,
      `${W}.ant-col-12{flex:0 0 50%;}${W}.ant-col{position:relative;}${W}.ant-form-item-row>.ant-col-24.ant-form-item-label{padding:0;}`,
    ],
    [
      'a media block keeps what it still holds',
      `@media (max-width: 575px){${W}.ant-col-sm-24.ant-form-item-label{padding:0;}${W}.ant-form-item .ant-form-item-label{padding:0;}}`,
      `@media (max-width: 575px){${W}.ant-form-item .ant-form-item-label{padding:0;}}`,
    ],
    ['keyframes stay as written', '@keyframes antFadeIn{0%{opacity:0;}100%{opacity:1;}}', '@keyframes antFadeIn{0%{opacity:0;}100%{opacity:1;}}'],
    [
      'commas and braces inside brackets and quotes are no boundaries',
      `${W}.a:not(.b,.ant-btn-rtl){content:"{,}";}${W}[title="x,y"].ant-btn-rtl{color:red;}`,
      `${W}.a:not(.b,.ant-btn-rtl){content:"{,}";}`,
    ],
  ])('%s', (_name, css, kept) => {
    expect(dropUnusedRules(css)).toBe(kept);
  });

  test.each([
    ['a rule left open', `${W}.a{color:red;`],
    ['a brace closed twice', `${W}.a{color:red;}}`],
  ])('%s fails the build', (_name, css) => {
    expect(() => dropUnusedRules(css)).toThrow(/kit-rules/);
  });
});

// What the rules taken out rely on: no page lays out right to left, and the
// grid's columns give a span and the xs and xl breakpoints only.
describe('the UI', () => {
  const sources = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) return e.name === 'e2e' || e.name === 'e2e-window' ? [] : sources(p);
      return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [p] : [];
    });
  const ui = sources(path.resolve(__dirname, '../ui')).map((f) => [path.relative(path.resolve(__dirname, '..'), f), readFileSync(f, 'utf8')] as const);

  test('has sources to look at', () => {
    expect(ui.some(([, code]) => /<Col\b/.test(code))).toBe(true);
  });

  test.each([
    ['right-to-left layout', /\bdirection\s*=\s*\{?\s*["']rtl["']|\bdir\s*=\s*["']rtl["']/],
    ['a column at another breakpoint, or with an offset, push, pull or order', /<Col\b[^>]*\b(?:(?:sm|md|lg|xxl|xxxl|offset|push|pull|order)\s*=|(?:offset|push|pull|order)\s*:)/],
  ])('asks for no %s', (_name, pattern) => {
    expect(ui.filter(([, code]) => pattern.test(code)).map(([f]) => f)).toEqual([]);
  });
});
