import { describe, expect, test } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { kitSignedOutPage, signInStyles } from './prerender';
import { SIGN_IN_STATES } from './session/signInStates';

// Which rules the sign-in screen needs, judged the way the engine does: a rule
// is needed when its selector (states such as :hover and :focus taken as met,
// pseudo-elements as their element) matches an element of the screen in some
// state, with its click wave. What those rules use (variables, keyframes) is
// needed too, as the kit defines them.
const DYNAMIC = /:(hover|focus-visible|focus-within|focus|active|visited|link|placeholder-shown)(?![\w-])/g;
const PSEUDO_ELEMENT = /::[\w-]+|:(before|after)(?![\w-])/g;

type Found = { context: string; selector: string; text: string };

function rulesOf(styles: string): CSSRule[] {
  const el = document.createElement('style');
  el.textContent = [...styles.matchAll(/<style[^>]*>([^<]*)<\/style>/g)].map((m) => m[1]).join('\n');
  document.head.append(el);
  const rules = [...(el.sheet as CSSStyleSheet).cssRules];
  el.remove();
  return rules;
}

function* styleRules(rules: CSSRule[], context = ''): Generator<{ context: string; rule: CSSStyleRule }> {
  for (const r of rules) {
    if (r instanceof CSSStyleRule) yield { context, rule: r };
    else if ('cssRules' in r) yield* styleRules([...(r as CSSGroupingRule).cssRules], `${context}${(r as CSSMediaRule).conditionText ?? ''}|`);
  }
}

const selectors = (list: string) => list.split(/,(?![^(]*\))/).map((s) => s.trim());

function matches(doc: Document, selector: string): boolean {
  const plain = selector.replace(PSEUDO_ELEMENT, '').replace(DYNAMIC, '');
  // A :not() emptied by the above says nothing about the element.
  const judged = plain.replace(/:not\(\s*\)/g, '');
  try {
    return doc.querySelector(judged || '*') !== null;
  } catch {
    return true;
  }
}

/** Every rule of `all` that the screen needs, and whether `used` holds it. */
function needed(all: string, used: string) {
  const pages = SIGN_IN_STATES.map((s) => {
    const doc = document.implementation.createHTMLDocument('');
    doc.body.innerHTML = renderToStaticMarkup(kitSignedOutPage(s));
    // The click wave's ring, as it is put into a button.
    doc.querySelector('button')!.insertAdjacentHTML('afterbegin', '<div><div class="ant-wave wave-motion-appear wave-motion-appear-active"></div></div>');
    const hash = /css-[\w-]*13xtzji|css-\w+/.exec(doc.body.innerHTML)![0];
    doc.querySelector('.ant-wave')!.classList.add(hash);
    return doc;
  });
  const keptDecls = new Map<string, Set<string>>();
  for (const { context, rule } of styleRules(rulesOf(used))) {
    for (const s of selectors(rule.selectorText)) {
      const key = `${context}${s}`;
      const have = keptDecls.get(key) ?? new Set<string>();
      for (const d of rule.style.cssText.split(/;\s*/).filter(Boolean)) have.add(d);
      keptDecls.set(key, have);
    }
  }
  const missing: Found[] = [];
  const vars = new Set<string>();
  const defs: (Found & { name: string })[] = [];
  const held = (f: Found) => (keptDecls.get(`${f.context}${f.selector}`) ?? new Set()).has(f.text);
  const use = (text: string) => [...text.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]);
  for (const { context, rule } of styleRules(rulesOf(all))) {
    for (const selector of selectors(rule.selectorText)) {
      if (!pages.some((doc) => matches(doc, selector))) continue;
      for (const text of rule.style.cssText.split(/;\s*/).filter(Boolean)) {
        const found = { context, selector, text };
        if (text.startsWith('--')) defs.push({ ...found, name: text.slice(0, text.indexOf(':')).trim() });
        else {
          for (const v of use(text)) vars.add(v);
          if (!held(found)) missing.push(found);
        }
      }
    }
  }
  // The variables those rules use, and those these use, wherever the page sets them.
  for (let grew = true; grew; ) {
    grew = false;
    for (const d of defs) {
      if (!vars.has(d.name)) continue;
      for (const v of use(d.text)) if (!vars.has(v)) (vars.add(v), (grew = true));
    }
  }
  for (const d of defs) if (vars.has(d.name) && !held(d)) missing.push(d);
  return { missing, vars };
}

describe('the sign-in screen\'s styles', () => {
  const { all, used } = signInStyles();

  test('are a fraction of the kit\'s, and hold every rule and variable a state needs', () => {
    expect(used.length).toBeLessThan(all.length / 2);
    const { missing, vars } = needed(all, used);
    expect(missing).toEqual([]);
    expect(vars.size).toBeGreaterThan(20);
    for (const name of ['css-13xtzji-loadingCircle', 'loadingCircle']) {
      if (all.includes(`@keyframes ${name}{`)) expect(used).toContain(`@keyframes ${name}{`);
    }
  });

  test.each([
    ['the busy button', /\.ant-btn-loading\b/],
    ['the spinner', /\.anticon-spin\b/],
    ['the wave', /\.ant-wave\.wave-motion-appear-active/],
    ['the disabled button', /:disabled/],
    ['the focused field', /\.ant-input-outlined:focus/],
  ])('miss a rule when %s loses it', (_name, pattern) => {
    // The check above would see the loss: drop the rules the pattern names from the kept styles.
    const cut = used.replace(/[^{}]*\{[^{}]*\}/g, (rule) => (pattern.test(rule.slice(0, rule.indexOf('{'))) ? '' : rule));
    expect(cut).not.toBe(used);
    expect(needed(all, cut).missing.length).toBeGreaterThan(0);
  });
});
