// The widget kit's styles for the signed-in layout are written at build time
// into the application bundle as one text (scripts/prerender.mjs,
// ./kitStylesText), which the engine only scans at start: the sign-in screen
// does not pay for them, as it would for the same text in the page. Signed in,
// they go into the document once and the kit computes no styles at run time; a
// bundle built without them (the development server, tests) keeps the kit's
// own run-time styles.
import type { ThemeConfig } from 'antd';
import { kitStylesText } from './kitStylesText';
import { FONT_FAMILY, PRIMARY } from './signInTheme';

export const SIGNED_IN_TOKENS = { colorPrimary: PRIMARY, borderRadius: 4, fontFamily: FONT_FAMILY };

let theme: ThemeConfig | undefined;

/** The signed-in theme, one object for the life of the page. */
export function signedInTheme(): ThemeConfig {
  if (!theme) {
    const css = kitStylesText();
    // Where the kit puts its own styles, before the page's own, which win; and
    // after the sign-in screen's, which carry some of the same rules (the
    // same hash class) but not all: put before these, a rule the sign-in
    // screen has and a signed-in widget overrides (a small button's height
    // over a button's) would win again.
    if (css) {
      const style = document.createElement('style');
      style.textContent = css;
      const signIn = document.head.querySelectorAll('style[data-css-hash]');
      if (signIn.length) signIn[signIn.length - 1].after(style);
      else document.head.prepend(style);
    }
    theme = { zeroRuntime: css !== '', token: SIGNED_IN_TOKENS };
  }
  return theme;
}
