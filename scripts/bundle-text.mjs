// Build step: writes a text over its mark in a built script. The mark is the
// JSON text of the mark's name inside a string literal (ui/frame/kitStylesText.ts),
// in whichever quotes the minifier chose; the text goes in the same way, so
// the script parses it back with JSON.parse.
export function fillBundleText(code, mark, text) {
  const quoted = JSON.stringify(mark);
  const forms = [`'${quoted}'`, `\`${quoted}\``, JSON.stringify(quoted)];
  const found = forms.flatMap((f) => (code.split(f).length > 1 ? [[f, code.split(f).length - 1]] : []));
  const count = found.reduce((n, [, c]) => n + c, 0);
  if (count !== 1) throw new Error(`bundle-text: the mark ${mark} is in the script ${count} times, not once`);
  return code.replace(found[0][0], () => JSON.stringify(JSON.stringify(text)));
}
