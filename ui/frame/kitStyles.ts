// The widget kit's styles for the signed-in layout are written at build time
// into the page (scripts/prerender.mjs), inside an inert template so that the
// sign-in screen does not pay for them. Signed in, they move into the document
// once and the kit computes no styles at run time; a page built without them
// (the development server, tests) keeps the kit's own run-time styles.
import type { ThemeConfig } from 'antd';
import { PRIMARY } from './signInTheme';

export const KIT_STYLES_ID = 'vantor-kit-styles';
export const SIGNED_IN_TOKENS = { colorPrimary: PRIMARY, borderRadius: 4 };

let theme: ThemeConfig | undefined;

/** The signed-in theme, one object for the life of the page. */
export function signedInTheme(): ThemeConfig {
  if (!theme) {
    const t = document.getElementById(KIT_STYLES_ID);
    const inPage = t instanceof HTMLTemplateElement;
    // At the head's start, where the kit puts its own styles: the page's own come later and win.
    if (inPage) {
      document.head.prepend(t.content);
      t.remove();
    }
    theme = { zeroRuntime: inPage, token: SIGNED_IN_TOKENS };
  }
  return theme;
}
