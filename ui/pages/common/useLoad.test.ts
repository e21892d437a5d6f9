import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';

const api = vi.hoisted(() => ({ current: null as null | ((m: string, p: string) => Promise<any>) }));
vi.mock('../../api', async () => {
  const { lossAware } = await import('../../test/kit');
  return { apiRequest: lossAware((m: string, p: string) => api.current!(m, p)) };
});

const { useLoad } = await import('./useLoad');
const { hearLoss } = await import('../../test/kit');

// Answers held until the test lets each one go.
function heldServer() {
  const held: { path: string; answer: (a: unknown) => void; fail: (e: Error) => void }[] = [];
  api.current = (_m, path) => new Promise((answer, fail) => held.push({ path, answer, fail }));
  return held;
}

afterEach(() => vi.restoreAllMocks());

describe('useLoad', () => {
  test('the newest load wins; nothing lands after the page is gone', async () => {
    const held = heldServer();
    const shown: string[] = [];
    const { rerender, unmount } = renderHook(({ q }) => useLoad(async (get) => void shown.push(String((await get('/api/x?q=' + q)).v)), [q]), {
      initialProps: { q: 'a' },
    });
    rerender({ q: 'b' });
    await waitFor(() => expect(held.map((h) => h.path)).toEqual(['/api/x?q=a', '/api/x?q=b']));
    await act(async () => held[1].answer({ ok: true, v: 'b' }));
    await act(async () => held[0].answer({ ok: true, v: 'a' }));
    expect(shown).toEqual(['b']);
    rerender({ q: 'c' });
    await waitFor(() => expect(held).toHaveLength(3));
    unmount();
    await act(async () => held[2].answer({ ok: true, v: 'c' }));
    expect(shown).toEqual(['b']);
  });

  test('reload() loads again and settles once that load is done', async () => {
    const held = heldServer();
    const { result } = renderHook(() => useLoad(async (get) => void (await get('/api/x')), []));
    await waitFor(() => expect(held).toHaveLength(1));
    await act(async () => held[0].answer({ ok: true }));
    let settled = false;
    act(() => void result.current.reload().then(() => (settled = true)));
    await waitFor(() => expect(held).toHaveLength(2));
    expect(settled).toBe(false);
    expect(result.current.loading).toBe(true);
    await act(async () => held[1].answer({ ok: true }));
    expect(settled).toBe(true);
    expect(result.current.loading).toBe(false);
  });

  test.each([
    { what: 'with a loss code', code: 'E_PAGE' as string | undefined, gone: false, heard: ['Failed to fetch'] },
    { what: 'with a loss code, after the page is gone', code: 'E_PAGE', gone: true, heard: [] },
    { what: 'without a loss code', code: undefined, gone: false, heard: [] },
  ])('a failing load $what: heard $heard', async ({ code, gone, heard }) => {
    const held = heldServer();
    const lost = hearLoss();
    const { unmount } = renderHook(() => useLoad(async (get) => void (await get('/api/x', code)), []));
    await waitFor(() => expect(held).toHaveLength(1));
    if (gone) unmount();
    await act(async () => held[0].fail(new TypeError('Failed to fetch')));
    expect(lost.mock.calls.map((c) => c[0])).toEqual(heard);
  });
});
