#!/usr/bin/env node
// How smoothly each menu page scrolls: in the real window, signed in, each
// page is opened, and once it is shown (nothing loading, see FINGERPRINT) the
// document is scrolled from the top, 100 px a frame, for up to 40 frames; the
// time between frames is printed. A page that fits on the screen says so.
// Where the engine paints in software (no GPU render node, as here), what a
// frame costs is the page's painting: blurred shadows on a grid of cards made
// scrolling G Ads draw a frame every ~150 ms.
//   node bench/window_scroll.mjs [page label ...]   (default: every menu page)
// Runs itself through scripts/e2e-window.sh (automation build under Xvfb).
import { frameLine, MENU, pageShown, runUnderWindowHarness, SCROLL_FRAMES, T, windowSession } from './support/window_session.mjs';

runUnderWindowHarness(import.meta.url);

const pages = process.argv.length > 2 ? process.argv.slice(2) : MENU;
for (const p of pages) if (!MENU.includes(p)) throw new Error(`not a menu entry: ${p} (one of ${MENU.join(', ')})`);

const { driver, By, click, menuItem, signInScreen, signIn } = await windowSession();
try {
  await signInScreen();
  await signIn('ADMIN-001');
  await pageShown(driver, '概览');
  // The sign-in's toast may lie over the menu for a while.
  await driver.wait(async () => (await driver.findElements(By.css('.ant-message-notice'))).length === 0, T, 'a toast over the menu');
  const { width, height } = await driver.manage().window().getRect();
  console.log(`scrolling each page from the top, 100 px a frame (window ${width}×${height}):`);
  for (const label of pages) {
    await click(menuItem(label));
    await pageShown(driver, label);
    const { gaps, scrolled } = await driver.executeAsyncScript(SCROLL_FRAMES, 40);
    console.log(`  ${label.padEnd(12)} ${scrolled === 0 ? 'fits on the screen' : gaps.length < 3 ? `scrolls ${scrolled} px only` : `${frameLine(gaps)}, ${scrolled} px`}`);
  }
} finally {
  await driver.quit().catch(() => {});
}
