// The signed-in widget styles as one text inside the application bundle. The
// build (scripts/prerender.mjs) writes them over the mark below; a bundle built
// without that step, the development server and tests keep the mark, and with
// it the widget kit's own run-time styles.
export const KIT_STYLES_MARK = '__VANTOR_KIT_STYLES__';

/** The styles, or '' where the build did not write them. */
export function kitStylesText(): string {
  // Read at run time from a JSON text, so that the minifier keeps the mark as
  // written and cannot fold the comparison below.
  const text = JSON.parse('"__VANTOR_KIT_STYLES__"') as string;
  return text === KIT_STYLES_MARK ? '' : text;
}
