// Build step: takes out of the signed-in widget styles the selectors no page
// of ours can match, which the kit writes for every widget all the same:
// right-to-left layouts (the kit marks those with a "-rtl" class, and the UI
// is left to right) and grid columns the UI never asks for (breakpoints other
// than xs and xl, offset, push, pull and order). About one character in nine;
// the engine keeps every rule it parses for the life of the page.

// Class tokens that only those layouts put on an element.
const UNUSED = [
  /\.[\w-]+-rtl(?![\w-])/,
  /\.ant-col-(?:sm|md|lg|xxl|xxxl)(?:-|(?![\w-]))/,
  /\.ant-col-(?:(?:xs|xl)-)?(?:push|pull|offset|order)-\d+(?![\w-])/,
];

// A selector matches one of those only through its own compound parts: what
// stands in brackets (`:not(...)`, `[title="..."]`) is left out of the test,
// which keeps such a selector whatever it holds.
function unused(selector) {
  let own = selector.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
  for (let prev = ''; prev !== own; ) [prev, own] = [own, own.replace(/\([^()]*\)|\[[^\[\]]*\]/g, '')];
  return UNUSED.some((u) => u.test(own));
}

/** Splits `text` at `sep` where it stands outside brackets and quotes. */
function splitTop(text, sep) {
  const parts = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === sep && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

/** The rules of a style text at its top level: [prelude, body] pairs (body without its braces). */
function rules(css) {
  const out = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  let open = -1;
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '{') {
      if (depth++ === 0) open = i;
    } else if (c === '}') {
      if (--depth === 0) {
        out.push([css.slice(start, open), css.slice(open + 1, i)]);
        start = i + 1;
      } else if (depth < 0) throw new Error('kit-rules: a closing brace without its opening one');
    }
  }
  if (depth !== 0 || css.slice(start).trim() !== '') throw new Error('kit-rules: the styles end inside a rule');
  return out;
}

/** The style text without the selectors no page of ours can match; a rule left with none goes too. */
export function dropUnusedRules(css) {
  let out = '';
  for (const [prelude, body] of rules(css)) {
    const head = prelude.trim();
    if (head.startsWith('@media') || head.startsWith('@supports') || head.startsWith('@layer')) {
      const inner = dropUnusedRules(body);
      if (inner) out += `${prelude}{${inner}}`;
    } else if (head.startsWith('@')) {
      out += `${prelude}{${body}}`;
    } else {
      const kept = splitTop(prelude, ',').filter((s) => !unused(s));
      if (kept.length > 0) out += `${kept.join(',')}{${body}}`;
    }
  }
  return out;
}
