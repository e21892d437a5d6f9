// The signed-in widget styles, written at build time (scripts/prerender.mjs)
// into the entry page inside an inert template: the engine neither parses nor
// applies them there, and the script holds no copy of them (a text in the
// script stays in its source for as long as the page lives). A page built
// without that step, the development server and tests have none, and with
// that the widget kit's own run-time styles.
export const KIT_STYLES_ID = 'vantor-kit-styles';

/** The styles, taken out of the page (once), or '' where the build did not write them. */
export function kitStylesText(): string {
  const holder = document.getElementById(KIT_STYLES_ID);
  if (!(holder instanceof HTMLTemplateElement)) return '';
  holder.remove();
  return holder.content.textContent ?? '';
}
