// Build step (ui/prerender.tsx): keeps of the widget kit's styles only what a
// page can use, given every class and element name that page can show. The
// kit writes each widget's styles whole (sizes, variants, states the page never
// has) and one block of theme variables for every widget; the sign-in page
// carries its styles in the page, where each byte is parsed before the first
// paint. Works on the kit's output: rules, @media/@supports groups and
// @keyframes, no comments.
//
// A selector is kept when every class and element it requires (anything but
// what sits inside :not()) can be on the page; states (:hover, :focus,
// :disabled, …) are never judged, so their rules stay with the element's. A
// custom property is kept when a kept declaration uses it (directly or through
// another kept one), a @keyframes when a kept animation names it.

export type PageUse = { classes: Set<string>; tags: Set<string> };

/** Class and element names in some markup (and the document's own elements). */
export function pageUse(markups: string[], extraClasses: string[] = []): PageUse {
  const classes = new Set(extraClasses);
  const tags = new Set(['html', 'body']);
  for (const m of markups) {
    for (const [, list] of m.matchAll(/\sclass="([^"]*)"/g)) for (const c of list.split(/\s+/)) if (c) classes.add(c);
    for (const [, tag] of m.matchAll(/<([a-zA-Z][\w-]*)/g)) tags.add(tag.toLowerCase());
  }
  return { classes, tags };
}

type Block = { prelude: string; body: string };

// Where the bracket or brace opened at `from` closes, skipping quoted text.
function closing(text: string, from: number, open: string, close: string): number {
  let depth = 0;
  for (let i = from; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"' || ch === "'") {
      const end = text.indexOf(ch, i + 1);
      if (end < 0) break;
      i = end;
    } else if (ch === open) depth++;
    else if (ch === close && --depth === 0) return i;
  }
  throw new Error(`used-styles: unbalanced ${open}${close} at ${from}`);
}

function blocks(css: string): Block[] {
  const out: Block[] = [];
  let i = 0;
  while (i < css.length) {
    const open = css.indexOf('{', i);
    if (open < 0) {
      if (css.slice(i).trim()) throw new Error(`used-styles: text outside a rule: ${css.slice(i, i + 60)}`);
      break;
    }
    const end = closing(css, open, '{', '}');
    out.push({ prelude: css.slice(i, open).trim(), body: css.slice(open + 1, end) });
    i = end + 1;
  }
  return out;
}

// Splits at `sep` outside brackets, parentheses and quotes.
function splitTop(text: string, sep: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"' || ch === "'") i = text.indexOf(ch, i + 1);
    else if (ch === '(' || ch === '[') depth++;
    else if (ch === ')' || ch === ']') depth--;
    else if (ch === sep && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
    if (i < 0) throw new Error(`used-styles: unclosed quote in ${text.slice(0, 60)}`);
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim()).filter(Boolean);
}

function withoutNot(selector: string): string {
  let s = selector;
  for (let at = s.indexOf(':not('); at >= 0; at = s.indexOf(':not(')) {
    const end = closing(s, at + 4, '(', ')');
    s = s.slice(0, at) + s.slice(end + 1);
  }
  return s;
}

/** Whether a page with these names can show something the selector matches. */
export function selectorUsable(selector: string, use: PageUse): boolean {
  let s = withoutNot(selector);
  // [class^="x"], [class*=" x"]: some class of the page begins with x.
  for (const [, value] of s.matchAll(/\[class[\^*]?="\s*([^"]*)"\]/g)) {
    if (![...use.classes].some((c) => c.startsWith(value))) return false;
  }
  s = s.replace(/\[[^\]]*\]/g, '');
  for (const [, c] of s.matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) if (!use.classes.has(c)) return false;
  for (const [, tag] of s.matchAll(/(?:^|[\s>+~(,])([a-zA-Z][\w-]*)/g)) if (!use.tags.has(tag.toLowerCase())) return false;
  return true;
}

type Decl = { prop: string; value: string };
const decls = (body: string): Decl[] =>
  splitTop(body, ';').map((d) => {
    const colon = d.indexOf(':');
    if (colon < 0) throw new Error(`used-styles: not a declaration: ${d}`);
    return { prop: d.slice(0, colon).trim(), value: d.slice(colon + 1).trim() };
  });

type Rule = { kind: 'rule'; selectors: string; decls: Decl[] } | { kind: 'group'; prelude: string; rules: Rule[] } | { kind: 'keyframes'; name: string; text: string } | { kind: 'other'; text: string };

function parse(css: string, use: PageUse): Rule[] {
  const out: Rule[] = [];
  for (const b of blocks(css)) {
    const key = /^@(-webkit-)?keyframes\s+([\w-]+)/.exec(b.prelude);
    if (key) out.push({ kind: 'keyframes', name: key[2], text: `${b.prelude}{${b.body}}` });
    else if (/^@(media|supports|layer|container)\b/.test(b.prelude)) out.push({ kind: 'group', prelude: b.prelude, rules: parse(b.body, use) });
    else if (b.prelude.startsWith('@')) out.push({ kind: 'other', text: `${b.prelude}{${b.body}}` });
    else {
      const kept = splitTop(b.prelude, ',').filter((s) => selectorUsable(s, use));
      if (kept.length) out.push({ kind: 'rule', selectors: kept.join(','), decls: decls(b.body) });
    }
  }
  return out;
}

function* rulesIn(rules: Rule[]): Generator<Extract<Rule, { kind: 'rule' }>> {
  for (const r of rules) {
    if (r.kind === 'rule') yield r;
    else if (r.kind === 'group') yield* rulesIn(r.rules);
  }
}

const VAR_USE = /var\(\s*(--[\w-]+)/g;

function write(rules: Rule[], vars: Set<string>, frames: Set<string>): string {
  let out = '';
  for (const r of rules) {
    if (r.kind === 'keyframes') {
      if (frames.has(r.name)) out += r.text;
    } else if (r.kind === 'other') out += r.text;
    else if (r.kind === 'group') {
      const inner = write(r.rules, vars, frames);
      if (inner) out += `${r.prelude}{${inner}}`;
    } else {
      const kept = r.decls.filter((d) => !d.prop.startsWith('--') || vars.has(d.prop));
      if (kept.length) out += `${r.selectors}{${kept.map((d) => `${d.prop}:${d.value};`).join('')}}`;
    }
  }
  return out;
}

/** The sheets, each cut to what a page with these names can use (sheets may use each other's variables). */
export function usedStyles(sheets: string[], use: PageUse): string[] {
  const parsed = sheets.map((css) => parse(css, use));
  const all = parsed.flatMap((p) => [...rulesIn(p)]);
  const defs = new Map<string, string[]>();
  const vars = new Set<string>();
  const todo: string[] = [];
  const need = (value: string) => {
    for (const [, v] of value.matchAll(VAR_USE)) if (!vars.has(v)) (vars.add(v), todo.push(v));
  };
  for (const r of all) {
    for (const d of r.decls) {
      if (d.prop.startsWith('--')) defs.set(d.prop, [...(defs.get(d.prop) ?? []), d.value]);
      else need(d.value);
    }
  }
  while (todo.length) for (const value of defs.get(todo.pop()!) ?? []) need(value);
  const frames = new Set<string>();
  for (const r of all) {
    for (const d of r.decls) if (/^animation(-name)?$/.test(d.prop)) for (const [w] of d.value.matchAll(/[\w-]+/g)) frames.add(w);
  }
  return parsed.map((p) => write(p, vars, frames));
}
