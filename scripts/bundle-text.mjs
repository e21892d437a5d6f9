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
