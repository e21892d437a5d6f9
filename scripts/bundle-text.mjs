// Build step: writes a text over its mark in a built script. The mark is the
// JSON text of the mark's name inside a string literal (ui/frame/kitStylesText.ts),
// in whichever quotes the minifier chose; the text goes in the same way, so
// the script parses it back with JSON.parse. Characters outside ASCII go in
// escaped, so that the script stays ASCII (see asciiOnly).
export function fillBundleText(code, mark, text) {
  const quoted = JSON.stringify(mark);
  const forms = [`'${quoted}'`, `\`${quoted}\``, JSON.stringify(quoted)];
  const found = forms.flatMap((f) => (code.split(f).length > 1 ? [[f, code.split(f).length - 1]] : []));
  const count = found.reduce((n, [, c]) => n + c, 0);
  if (count !== 1) throw new Error(`bundle-text: the mark ${mark} is in the script ${count} times, not once`);
  const json = JSON.stringify(text).replace(/[^\x00-\x7f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  return code.replace(found[0][0], () => JSON.stringify(json));
}

// The engine keeps a script's source for as long as the page lives, at one
// byte a character when every character is ASCII and at two as soon as one is
// not (the application bundle: 2 M characters, 4 MB less in the web process
// when ASCII). Fails the build when a script is not ASCII.
export function asciiOnly(code, name) {
  const at = code.search(/[^\x00-\x7f]/);
  if (at >= 0) {
    const line = code.slice(0, at).split('\n').length;
    throw new Error(`bundle-text: ${name} holds a character outside ASCII (U+${code.codePointAt(at).toString(16).toUpperCase().padStart(4, '0')}, line ${line}): escape it`);
  }
  return code;
}
