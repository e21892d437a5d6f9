import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { button, fakeApi, withApp } from '../../../test/kit';

const api = vi.hoisted(() => ({ current: null as null | ((...a: any[]) => Promise<any>) }));
vi.mock('../../../api', async (orig) => ({ ...(await orig<typeof import('../../../api')>()), apiRequest: (...a: any[]) => api.current!(...a) }));

import { FavouritesBar } from './FavouritesBar';
import { StarToggle } from './StarToggle';
import { useFolders } from './useFolders';

let stale = 0;
function Bar() {
  const state = useFolders();
  const [favOnly, setFavOnly] = useState(false);
  return (
    <>
      <FavouritesBar state={state} favOnly={favOnly} onFavOnly={setFavOnly} onCardsStale={() => stale++} />
      <output data-testid="current">{state.current}</output>
    </>
  );
}

function folderServer(initial: { id: number; name: string; cnt: number }[]) {
  let folders = [...initial];
  let next = 100;
  return fakeApi({
    'GET /api/fav/folders': () => ({ ok: true, folders }),
    'POST /api/fav/folders': (c) => {
      if (folders.some((f) => f.name === c.body.name)) return { ok: false, code: 'E_DUP_FOLDER' };
      const f = { id: next++, name: c.body.name, cnt: 0 };
      folders = [...folders, f];
      return { ok: true, id: f.id };
    },
    'DELETE /api/fav/folders/': (c) => {
      if (folders.length === 1) return { ok: false, code: 'E_LAST_FOLDER' };
      folders = folders.filter((f) => `/api/fav/folders/${f.id}` !== c.path);
      return { ok: true };
    },
    'POST /api/fav/import': () => ({ ok: true, addedFolders: 0, addedItems: 0 }),
    'POST /api/favorites/toggle': () => ({ ok: true, fav: true }),
  });
}

const current = () => screen.getByTestId('current').textContent;
const okButton = () => button(/^(OK|确\s?定)$/, document.querySelector('.ant-modal-confirm')!);

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('folder list reload', () => {
  test('a slower older answer does not overwrite the newer one', async () => {
    const answers: ((a: unknown) => void)[] = [];
    api.current = fakeApi({ 'GET /api/fav/folders': () => new Promise((resolve) => answers.push(resolve)) }).fn;
    const { result } = renderHook(() => useFolders());
    await waitFor(() => expect(answers).toHaveLength(1));
    act(() => void result.current.reload());
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => answers[1]({ ok: true, folders: [{ id: 2, name: '新', cnt: 0 }] }));
    await act(async () => answers[0]({ ok: true, folders: [{ id: 1, name: '旧', cnt: 0 }] }));
    expect(result.current.folders.map((f) => f.name)).toEqual(['新']);
    expect(result.current.current).toBe('2');
  });
});

describe('favourites bar', () => {
  test('new folder: blank name warns and sends nothing; a new name becomes current; a duplicate is refused', async () => {
    const s = folderServer([{ id: 1, name: '默认', cnt: 3 }]);
    api.current = s.fn;
    render(withApp(<Bar />));
    await waitFor(() => expect(current()).toBe('1'));

    fireEvent.click(button('+ 新建收藏夹'));
    fireEvent.change(await screen.findByPlaceholderText('收藏夹名字，例如「重点跟」'), { target: { value: '   ' } });
    fireEvent.click(okButton());
    await screen.findByText('名字不能为空');
    expect(s.calls.filter((c) => c.method === 'POST')).toEqual([]);

    fireEvent.click(button('+ 新建收藏夹'));
    await waitFor(() => expect(document.querySelectorAll('.ant-modal-confirm').length).toBe(1));
    fireEvent.change(screen.getByPlaceholderText('收藏夹名字，例如「重点跟」'), { target: { value: ' 重点跟 ' } });
    fireEvent.click(okButton());
    await screen.findByText('已建「重点跟」');
    expect(s.calls.find((c) => c.method === 'POST')!.body).toEqual({ name: '重点跟' });
    await waitFor(() => expect(current()).toBe('100'));

    await waitFor(() => expect(document.querySelectorAll('.ant-modal-confirm').length).toBe(0));
    fireEvent.click(button('+ 新建收藏夹'));
    fireEvent.change(await screen.findByPlaceholderText('收藏夹名字，例如「重点跟」'), { target: { value: '默认' } });
    fireEvent.click(okButton());
    await screen.findByText('同名收藏夹已存在');
  });

  test('deleting the current folder makes the first remaining one current; the last one is refused', async () => {
    const s = folderServer([
      { id: 1, name: 'A', cnt: 0 },
      { id: 2, name: 'B', cnt: 0 },
    ]);
    api.current = s.fn;
    render(withApp(<Bar />));
    await waitFor(() => expect(current()).toBe('1'));
    stale = 0;

    fireEvent.click(button('删除夹'));
    await screen.findAllByText('删除收藏夹「A」？');
    expect(document.querySelectorAll('.ant-modal-confirm')).toHaveLength(1);
    expect(screen.getByText('夹里的收藏会一起删掉，卡片本身不受影响。')).toBeTruthy();
    fireEvent.click(okButton());
    await screen.findByText('已删除');
    await waitFor(() => expect(current()).toBe('2'));
    expect(stale).toBe(1);

    await waitFor(() => expect(document.querySelectorAll('.ant-modal-confirm').length).toBe(0));
    fireEvent.click(button('删除夹'));
    await screen.findAllByText('删除收藏夹「B」？');
    fireEvent.click(okButton());
    await screen.findByText('至少要保留一个收藏夹');
    expect(current()).toBe('2');
    expect(stale).toBe(1);
  });

  test('import: a file without folders sends an empty array; broken JSON is reported', async () => {
    const s = folderServer([{ id: 1, name: 'A', cnt: 0 }]);
    api.current = s.fn;
    render(withApp(<Bar />));
    const input = screen.getByTestId('fav-import') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['{"exportedAt":"x"}'], 'f.json', { type: 'application/json' })] } });
    await screen.findByText('导入完成：0 个夹，0 条收藏');
    expect(s.calls.find((c) => c.path === '/api/fav/import')!.body).toEqual({ folders: [] });
    expect(input.value).toBe('');

    fireEvent.change(input, { target: { files: [new File(['{nope'], 'f.json')] } });
    await screen.findByText(/^导入失败：/);
  });
});

describe('star toggle', () => {
  test('takes the answer, ignores clicks while running, keeps its state on failure', async () => {
    let release!: () => void;
    let answer: any = { ok: true, fav: true };
    const s = fakeApi({ 'POST /api/favorites/toggle': () => new Promise((r) => (release = () => r(answer))) });
    api.current = s.fn;
    render(withApp(<StarToggle targetType="gads" targetId="abc" initial={false} />));
    const star = screen.getByText('☆');
    fireEvent.click(star);
    fireEvent.click(star);
    expect(s.calls).toHaveLength(1);
    expect(s.calls[0].body).toEqual({ targetType: 'gads', targetId: 'abc' });
    release();
    await screen.findByText('★');
    await screen.findByText('已收藏');

    answer = { ok: false, code: 'E_FAV' };
    fireEvent.click(screen.getByText('★'));
    release();
    await screen.findByText('E_FAV');
    expect(screen.getByText('★')).toBeTruthy();
  });

  test('the bar\'s folder count follows a star toggled on a card, without reloading the page', async () => {
    let cnt = 0;
    api.current = fakeApi({
      'GET /api/fav/folders': () => ({ ok: true, folders: [{ id: 1, name: '默认收藏夹', cnt }] }),
      'POST /api/favorites/toggle': () => {
        cnt += 1;
        return { ok: true, fav: true };
      },
    }).fn;
    render(withApp(<><Bar /><StarToggle targetType="gads" targetId="abc" initial={false} /></>));
    await screen.findByText('默认收藏夹（0）');
    fireEvent.click(screen.getByText('☆'));
    await screen.findByText('默认收藏夹（1）');
  });

  test('a click arriving with the very first hover still toggles, once; the tip then shows', async () => {
    const s = fakeApi({ 'POST /api/favorites/toggle': () => ({ ok: true, fav: true }) });
    api.current = s.fn;
    render(withApp(<StarToggle targetType="gads" targetId="abc" initial={false} />));
    const star = screen.getByText('☆');
    fireEvent.pointerOver(star);
    fireEvent.mouseOver(star);
    fireEvent.pointerDown(star);
    fireEvent.mouseDown(star);
    fireEvent.pointerUp(star);
    fireEvent.mouseUp(star);
    fireEvent.click(star);
    await screen.findByText('已收藏');
    expect(s.calls).toHaveLength(1);
    expect(star.isConnected).toBe(true);
    expect(star.textContent).toBe('★');
    await waitFor(() => expect(document.querySelector('.ant-tooltip')?.textContent).toBe('取消收藏'));
  });
});
