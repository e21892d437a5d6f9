// One MediaQueryList per query for the life of the page. The widget kit asks
// window.matchMedia afresh for each grid row, table, pagination and
// description list it mounts (seven breakpoints each), a few hundred lists a
// page visit, and WebKitGTK keeps every list it ever handed out (about 1.7 KB
// each) for as long as the page lives. A list is live (`matches` follows the
// window) and every caller adds and removes listeners of its own, so all
// callers of one query can share it.

/** Makes `win.matchMedia` hand out one list per query text; the first call is the engine's. */
export function shareMediaQueries(win: Window): void {
  const engine = win.matchMedia;
  if (typeof engine !== 'function') return;
  const lists = new Map<string, MediaQueryList>();
  win.matchMedia = function matchMedia(query: string): MediaQueryList {
    const key = String(query);
    let list = lists.get(key);
    if (!list) {
      list = engine.call(win, key);
      lists.set(key, list);
    }
    return list;
  };
}
