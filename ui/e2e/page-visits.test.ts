// Leaving a page lets go of it: after a few visits to each menu page and a
// full collection, the heap holds no more detached elements than before the
// visits (a card, its rows and buttons, the loader of its picture).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { heapReader, type HeapReader } from './heap';
import { sharedApp } from './suite';

const shared = sharedApp({ code: 'ADMIN-001', viewport: { width: 1600, height: 1000 } });
let heap: HeapReader;
beforeAll(async () => {
  heap = await heapReader(shared.app.page);
});
afterAll(async () => {
  await heap?.close();
});

// Asked from here: Playwright's in-page polling evaluates text, which the page's policy refuses.
async function until<T>(read: () => Promise<T>, ok: (v: T) => boolean, what: string, timeout = 20_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await read();
    if (ok(v)) return v;
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// What the content area shows once `label` is current and nothing is on its
// way (no spinner, no picture loading); null before. Shown means three equal
// readings in a row.
async function shown(page: Page, label: string): Promise<void> {
  let last: string | null = null;
  let same = 0;
  await until(
    async () => {
      const now = await page.evaluate((want) => {
        const sel = document.querySelector('.ant-menu-item-selected');
        const main = document.querySelector('main');
        if (!main || sel?.textContent?.trim() !== want) return null;
        if (main.querySelector('.ant-spin-spinning, .ant-skeleton-active, .ant-btn-loading, canvas[data-picture=loading]')) return null;
        return `${main.getElementsByTagName('*').length}:${main.textContent?.length}`;
      }, label);
      same = now !== null && now === last ? same + 1 : 0;
      last = now;
      return same;
    },
    (n) => n >= 2,
    `${label} shown`,
  );
}

async function visit(page: Page, label: string): Promise<void> {
  await page.getByRole('menuitem', { name: label, exact: true }).click();
  await shown(page, label);
}

/** What `after` holds beyond `before`, per kind of element. */
function grown(before: Record<string, number>, after: Record<string, number>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, n] of Object.entries(after)) if (n > (before[k] ?? 0)) out[k] = n - (before[k] ?? 0);
  return out;
}
const total = (counts: Record<string, number>) => Object.values(counts).reduce((a, n) => a + n, 0);
// The largest kinds first, enough to name a retained card or picture loader.
const largest = (counts: Record<string, number>) =>
  Object.fromEntries(
    Object.entries(counts)
      .sort((a, b) => b[1] - a[1])
      .slice(0, 12),
  );

describe('a page left behind is let go', () => {
  // [menu entry, the page it is left for]
  test.each([
    ['今日新增', '系统设置'],
    ['概览', '系统设置'],
    ['G Ads 素材', '系统设置'],
    ['AdHeart 选品', '系统设置'],
    ['域名板', '系统设置'],
    ['采集任务', '系统设置'],
    ['系统设置', '采集任务'],
    ['管理', '系统设置'],
  ])('%s, left for %s', async (label, away) => {
    const { page } = shared.app;
    await visit(page, away);
    const before = await heap.detachedElements();
    for (let i = 0; i < 3; i++) {
      await visit(page, label);
      // A card page's pictures are drawn by the time it is shown.
      if (label === 'G Ads 素材' || label === 'AdHeart 选品') expect(await page.locator('main canvas[data-picture=shown]').count()).toBeGreaterThan(0);
      await visit(page, away);
    }
    // An answer still on its way may hold a page for a moment; what stays is what counts.
    const after = await until(
      () => heap.detachedElements(),
      (now) => total(grown(before, now)) === 0,
      'detached elements after leaving',
    ).catch(async () => heap.detachedElements());
    const left = grown(before, after);
    expect({ elements: total(left), largest: largest(left) }).toEqual({ elements: 0, largest: {} });
  });
});

// WebKitGTK keeps every MediaQueryList it hands out for as long as the page
// lives, and the widget kit asks for seven per grid row, table and pagination
// it mounts: page visits must not ask the engine for new ones. (Chromium
// collects unused lists, so the heap above cannot show it; the calls that
// reach the engine can.) Last in this file: it reloads the page.
describe('page visits ask the engine for no new media query lists', () => {
  test('every menu page, visited again', async () => {
    const { page } = shared.app;
    await page.addInitScript(() => {
      const engine = window.matchMedia;
      const w = window as unknown as { __engineLists: number };
      w.__engineLists = 0;
      window.matchMedia = function (this: Window, query: string) {
        w.__engineLists++;
        return engine.call(this, query);
      };
    });
    // The session lives in this tab's storage: the reloaded page starts signed in.
    await page.reload();
    await shown(page, '概览');
    const MENU = ['今日新增', '概览', 'G Ads 素材', 'AdHeart 选品', '域名板', '采集任务', '系统设置', '管理'];
    const engineLists = () => page.evaluate(() => (window as unknown as { __engineLists: number }).__engineLists);
    for (const label of MENU) await visit(page, label);
    const before = await engineLists();
    expect(before).toBeGreaterThan(0);
    const grownBy: Record<string, number> = {};
    for (const label of MENU) {
      const n = await engineLists();
      await visit(page, label);
      await visit(page, label === '系统设置' ? '采集任务' : '系统设置');
      const d = (await engineLists()) - n;
      if (d > 0) grownBy[label] = d;
    }
    expect(grownBy).toEqual({});
  });
});
