// What a person sees at the window's two usual sizes, the first one and the
// smallest the window allows: the header and the sticky filter panels meet
// with nothing scrolling between them, no label is cut off, no control wraps
// onto a line of its own, and the sign-in card stays where it is.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import {
  button, By, click, closeWindow, input, menuItem, openWindow, screenshot, settled, signIn, signInReady, type, until_, visible, waitText,
  type WebDriver,
} from './harness';

const SIZES = [
  { w: 1440, h: 900 },
  { w: 1100, h: 700 },
];
let driver: WebDriver;

beforeAll(async () => {
  driver = await openWindow();
});
afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail' && driver) await screenshot(driver, `layout-failed-${ctx.task.name}`).catch(() => {});
});
afterAll(async () => {
  await closeWindow(driver);
});

/** Gives the page exactly w × h, whatever the window's frame takes. */
async function resize(w: number, h: number): Promise<void> {
  const inner = (): Promise<{ w: number; h: number }> => driver.executeScript('return { w: innerWidth, h: innerHeight }');
  await driver.manage().window().setRect({ width: w, height: h });
  const got = await until_(driver, inner, (v) => v.w > 0, 'the page has a size');
  if (got.w !== w || got.h !== h) await driver.manage().window().setRect({ width: 2 * w - got.w, height: 2 * h - got.h });
  await until_(driver, inner, (v) => v.w === w && v.h === h, `the page at ${w}×${h}`);
}

// Measurements in the page. `clipped` lists texts whose box cuts them off (an
// ellipsis, or a box narrower than its text), and placeholders wider than
// their field; `wrapped` lists the first item that a wrapping row pushed onto
// a line of its own.
const TOOLS = `
  var shown = function (el) { var r = el.getBoundingClientRect(); var s = getComputedStyle(el); return r.width > 0 && r.height > 0 && s.visibility !== 'hidden'; };
  var ctx = document.createElement('canvas').getContext('2d');
  var textWidth = function (text, s) { ctx.font = s.fontStyle + ' ' + s.fontWeight + ' ' + s.fontSize + ' ' + s.fontFamily; return ctx.measureText(text).width; };
  var clipped = function (root) {
    var out = [];
    [root].concat(Array.from(root.querySelectorAll('*'))).forEach(function (el) {
      if (!shown(el)) return;
      var s = getComputedStyle(el);
      var own = Array.from(el.childNodes).some(function (n) { return n.nodeType === 3 && n.textContent.trim(); });
      if (own && (s.overflowX !== 'visible' || s.textOverflow === 'ellipsis') && el.scrollWidth > el.clientWidth + 1) out.push(el.textContent.trim());
      if (el.tagName === 'INPUT' && el.placeholder && !el.value) {
        var room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
        if (textWidth(el.placeholder, s) > room + 1) out.push('placeholder ' + el.placeholder);
      }
    });
    return out;
  };
  // How many lines a row of controls takes: its height in lines of its lowest item.
  var lines = function (row) {
    var items = Array.from(row.children).filter(shown);
    if (!items.length) return 0;
    var s = getComputedStyle(row), gap = parseFloat(s.rowGap) || 0;
    var inner = row.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom);
    var line = Math.max.apply(null, items.map(function (i) { return i.getBoundingClientRect().height; }));
    return Math.round((inner + gap) / (line + gap));
  };
  var stickyAround = function (text) {
    var hit = Array.from(document.querySelectorAll('main *')).find(function (e) { return e.children.length === 0 && e.textContent.trim() === text; });
    for (var e = hit; e; e = e.parentElement) if (getComputedStyle(e).position === 'sticky') return e;
    return null;
  };
`;

type Panel = { headerBottom: number; panelTop: number; panelHeight: number; lines: number[]; clipped: string[] };

/** Scrolls the page's cards under the sticky panel found around `marker`, then measures both. */
async function stickyPanel(marker: string): Promise<Panel> {
  await driver.executeScript('window.scrollTo(0, 0); window.scrollTo(0, 900);');
  await until_(driver, () => driver.executeScript('return scrollY'), (y) => (y as number) > 100, 'the cards scroll');
  await driver.executeAsyncScript('var done = arguments[arguments.length - 1]; requestAnimationFrame(function () { requestAnimationFrame(done); });');
  return driver.executeScript(
    `${TOOLS}
     var panel = stickyAround(arguments[0]);
     var header = document.querySelector('header');
     return {
       headerBottom: header.getBoundingClientRect().bottom,
       panelTop: panel.getBoundingClientRect().top,
       panelHeight: panel.getBoundingClientRect().height,
       lines: Array.from(panel.children).filter(shown).map(lines),
       clipped: clipped(panel),
     };`,
    marker,
  );
}

async function openPage(label: string, ready: string): Promise<void> {
  await click(driver, menuItem(label));
  await visible(driver, By.css(ready));
  await settled(driver);
}

describe('the sign-in card', () => {
  test.each(SIZES)('stays in place when its status line appears at $w×$h', async ({ w, h }) => {
    await driver.navigate().refresh();
    await signInReady(driver);
    await resize(w, h);
    const cardTop = (): Promise<number> =>
      driver.executeScript(`var t = Array.from(document.querySelectorAll('*')).find(function (e) { return e.children.length === 0 && e.textContent.trim() === 'vantor 内部情报系统 · 设备认证'; });
        var c = t; while (c && c.getBoundingClientRect().width < 500) c = c.parentElement; return c.getBoundingClientRect().top;`);
    const before = await cardTop();
    // One line (reachable), then two (unreachable).
    await type(driver, input('服务器地址'), 'http://127.0.0.1:9');
    await click(driver, button('测试连接'));
    await waitText(driver, '先确认服务端在跑');
    expect(await cardTop()).toBeCloseTo(before, 0);
    await screenshot(driver, `layout-${w}x${h}-sign-in-status`);
  });
});

describe.each(SIZES)('signed in at $w×$h', ({ w, h }) => {
  beforeAll(async () => {
    if (!(await driver.findElements(button('退出'))).length) await signIn(driver, 'OP-001');
    await resize(w, h);
  });

  test('G Ads: the filter panel meets the header and keeps its four rows whole', async () => {
    await openPage('G Ads 素材', '[data-grid="gads"] [data-card]');
    const p = await stickyPanel('G Ads · 素材维度');
    await screenshot(driver, `layout-${w}x${h}-gads`);
    expect(p.panelTop).toBeCloseTo(p.headerBottom, 0);
    expect(p.clipped).toEqual([]);
    // Four rows, each on one line; only in the narrowest window does the
    // third (the numbers and the favourites) take a second one.
    expect(p.lines).toEqual(w >= 1440 ? [1, 1, 1, 1] : [1, 1, expect.any(Number), 1]);
    expect(p.lines[2]).toBeLessThanOrEqual(2);
    // The cards keep most of the window.
    expect(p.panelHeight).toBeLessThan(h * 0.3);
    // The search box with text in it: the widget kit's clear button, not the engine's as well.
    const search = await visible(driver, By.css('main input[type="search"]'));
    await search.sendKeys('yoga');
    await visible(driver, By.css('main .ant-input-clear-icon'));
    // (The engine's button is no element; the page's style rules say whether it shows.)
    const nativeHidden: boolean = await driver.executeScript(`var input = arguments[0];
      return Array.from(document.styleSheets).some(function (sheet) {
        return Array.from(sheet.cssRules).some(function (r) {
          return r.selectorText && r.selectorText.split(',').some(function (sel) {
            sel = sel.trim(); var i = sel.indexOf('::-webkit-search-cancel-button');
            return i > 0 && input.matches(sel.slice(0, i)) && r.style.display === 'none';
          });
        });
      });`, search);
    expect(nativeHidden).toBe(true);
  });

  test('AdHeart: the panel meets the header, the column count stays on its line, card texts are whole', async () => {
    await openPage('AdHeart 选品', '[data-grid="adheart"] [data-product]');
    const p = await stickyPanel('AdHeart 模块 · 产品维度');
    await screenshot(driver, `layout-${w}x${h}-adheart`);
    expect(p.panelTop).toBeCloseTo(p.headerBottom, 0);
    expect(p.clipped).toEqual([]);
    // The filter box is one line; the tabs and the view options at most two.
    expect(p.lines[1]).toBe(1);
    expect(p.lines[0]).toBeLessThanOrEqual(2);
    // The column count keeps to the line of its label and the title select.
    const tops: number[] = await driver.executeScript(`return ['标题', '列数'].map(function (l) {
        var i = document.querySelector('main input[aria-label="' + l + '"]'); return Math.round(i.closest('.ant-select').getBoundingClientRect().top); })`);
    expect(tops[1]).toBe(tops[0]);
    const cards: { metaLines: number[]; footers: string[] } = await driver.executeScript(`${TOOLS}
      var cards = Array.from(document.querySelectorAll('[data-grid="adheart"] [data-product]')).filter(function (c) { var r = c.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; });
      // Every card's link, each brought into view to be laid out.
      var metas = Array.from(document.querySelectorAll('[data-grid="adheart"] [data-product] a')).filter(function (a) { return a.textContent.trim() === 'Meta 库'; });
      var metaLines = metas.map(function (a) { a.scrollIntoView({ block: 'center' }); return new Set(Array.from(a.getClientRects()).map(function (r) { return Math.round(r.top); })).size; });
      return {
        metaLines: metaLines,
        footers: cards.flatMap(function (c) { return clipped(c.querySelector('[data-role="footer"]')); }),
      };`);
    expect(cards.metaLines.length).toBeGreaterThan(0);
    expect(cards.metaLines.every((n) => n === 1), '"Meta 库" on one line').toBe(true);
    expect(cards.footers).toEqual([]);
  });

  test('AdHeart: after 站内同款 nothing is left where the button was', async () => {
    await driver.executeScript('window.scrollTo(0, 0)');
    const same = await visible(driver, By.xpath("(//*[@data-product]//button[normalize-space(.)='站内同款'])[1]"));
    // As a person does it: the pointer comes to the button (its tooltip opens), clicks.
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', same);
    await driver.actions().move({ origin: same }).perform();
    const openOverlays = (): Promise<string[]> =>
      driver.executeScript(`return Array.from(document.querySelectorAll('.ant-tooltip, .ant-popover')).filter(function (o) {
        var r = o.getBoundingClientRect(); var s = getComputedStyle(o);
        return r.width > 0 && r.height > 0 && !/-hidden\b/.test(o.className) && s.visibility !== 'hidden' && s.display !== 'none';
      }).map(function (o) { return o.innerText.trim() || '(empty)'; })`);
    await until_(driver, openOverlays, (o) => o.some((t) => t.startsWith('同域名下还有')), 'the tooltip of 站内同款');
    await same.click();
    await waitText(driver, /共 \d+ 个产品/);
    await settled(driver);
    // The pointer has not moved, yet nothing of the tooltip is left over the grid.
    await until_(driver, openOverlays, (o) => o.length === 0, 'overlays left open after the click');
    await screenshot(driver, `layout-${w}x${h}-adheart-same-domain`);
  });

  test('today: the headline column has room for its text', async () => {
    await openPage('今日新增', '.ant-table');
    await screenshot(driver, `layout-${w}x${h}-today`);
    const width: number = await driver.executeScript(`var th = Array.from(document.querySelectorAll('th')).find(function (t) { return t.innerText.trim() === '文案'; });
      return th.getBoundingClientRect().width;`);
    expect(width).toBeGreaterThanOrEqual(240);
  });
});
