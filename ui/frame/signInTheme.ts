// The sign-in screen's colours: the widget kit's dark algorithm over its default
// seed with our primary colour. Deriving them cost the screen's first render
// ~15 ms on every start, always with the same answer, so the answer is kept
// (signInTheme.derived.ts, written by `node scripts/sign-in-theme.mjs`) and
// handed back for exactly that seed. signInTheme.test.ts compares it with the
// kit's own algorithm: a kit upgrade that derives otherwise fails there.
import { theme, type ThemeConfig } from 'antd';
import { SIGN_IN_MAP, SIGN_IN_SEED } from './signInTheme.derived';

export const PRIMARY = '#3b82f6';

// The kit's font list without the names only a Mac has (-apple-system,
// BlinkMacSystemFont, Helvetica Neue, Apple Color Emoji): on Windows and
// Linux the same fonts are chosen, and the engine no longer looks each of
// them up, in vain, for every new size and weight of text. Every theme of the
// program uses it.
export const FONT_FAMILY = "'Segoe UI', Roboto, Arial, 'Noto Sans', sans-serif, 'Segoe UI Emoji', 'Segoe UI Symbol', 'Noto Color Emoji'";

const SEED_TEXT = JSON.stringify(SIGN_IN_SEED);

type Algorithm = typeof theme.darkAlgorithm;

export const signInAlgorithm: Algorithm = (seed, map) =>
  map === undefined && JSON.stringify(seed) === SEED_TEXT ? ({ ...SIGN_IN_MAP } as ReturnType<Algorithm>) : theme.darkAlgorithm(seed, map);

// One object for the life of the page, so the kit does not rebuild its theme
// on every render of the root.
export const SIGN_IN_THEME: ThemeConfig = { algorithm: signInAlgorithm, token: { colorPrimary: PRIMARY, fontFamily: FONT_FAMILY } };
