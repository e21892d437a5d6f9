import { describe, expect, test } from 'vitest';
import { shareMediaQueries } from './sharedMediaQueries';

// A window whose engine hands out a new list per call, as WebKitGTK does, and counts them.
function fakeWindow() {
  const made: string[] = [];
  const win = {
    matchMedia(this: unknown, query: string) {
      if (this !== win) throw new TypeError('Illegal invocation');
      made.push(query);
      return { media: query, matches: query.includes('min-width: 576px') } as MediaQueryList;
    },
  };
  return { win: win as unknown as Window, made };
}

describe('shared media query lists', () => {
  test('each query reaches the engine once; callers of one query share its list', () => {
    const { win, made } = fakeWindow();
    shareMediaQueries(win);
    const queries = ['(min-width: 576px)', '(max-width: 575px)', '(min-width: 576px)', '(max-width: 575px)', '(min-width: 576px)'];
    const lists = queries.map((q) => win.matchMedia(q));
    expect(made).toEqual(['(min-width: 576px)', '(max-width: 575px)']);
    expect(lists[2]).toBe(lists[0]);
    expect(lists[4]).toBe(lists[0]);
    expect(lists[3]).toBe(lists[1]);
    expect(lists[1]).not.toBe(lists[0]);
    expect(lists.map((l) => l.matches)).toEqual([true, false, true, false, true]);
  });

  test('a window without matchMedia is left as it is', () => {
    const win = {} as Window;
    shareMediaQueries(win);
    expect(win.matchMedia).toBeUndefined();
  });
});
