// Build time, in Node: the signed-out screen rendered to markup, with the
// widget kit's styles for it. The page opens painted from this copy, before
// any script has run; main.tsx then takes it over (hydrates) instead of
// rendering it again, and the kit finds its styles already in the page
// instead of computing them on first use.
import { renderToString } from 'react-dom/server';
import { createCache, extractStyle, StyleProvider } from '@ant-design/cssinjs';
import hash from '@emotion/hash';
import { AppRoot } from './frame/AppRoot';

export function prerender(): { markup: string; styles: string } {
  const cache = createCache();
  const markup = renderToString(
    <StyleProvider cache={cache}>
      <AppRoot />
    </StyleProvider>,
  );
  let styles = extractStyle(cache);
  // The kit looks for a theme's variables under another name than the one it
  // extracts them under; without the page's name it writes them all again.
  for (const [key, [, value]] of (cache as unknown as { cache: Map<string, [number, unknown[]]> }).cache) {
    if (!key.startsWith('token%')) continue;
    const [, , realToken, , themeKey] = value as [unknown, unknown, { _tokenKey: string }, string, string];
    styles = styles.replace(`data-css-hash="${realToken._tokenKey}"`, `data-css-hash="${hash(`css-var-${themeKey}`)}"`);
  }
  return { markup, styles };
}
