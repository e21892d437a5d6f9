import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { hydrateRoot, type Root } from 'react-dom/client';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { AppRoot } from './frame/AppRoot';
import { prerender } from './prerender';
import { dropSession } from './lib/sessionStore';
import { fakeServer } from './test/fakeServer';

let root: Root | null = null;
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem('vantor.apiBase', 'http://api.test:8710');
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
  document.head.querySelectorAll('style').forEach((s) => s.remove());
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  dropSession();
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

// The page as the build writes it: the copy in #root, the kit's styles in the head.
function pageFromBuild(): HTMLElement {
  const { markup, styles } = prerender();
  document.head.insertAdjacentHTML('beforeend', styles);
  const el = document.createElement('div');
  el.id = 'root';
  el.innerHTML = markup;
  document.body.append(el);
  return el;
}

async function takeOver(el: HTMLElement) {
  const errors: unknown[] = [];
  const logged = vi.spyOn(console, 'error');
  await act(async () => {
    root = hydrateRoot(el, <AppRoot />, { onRecoverableError: (e) => errors.push(e) });
  });
  return { errors, logged };
}

describe('the signed-out screen rendered at build time', () => {
  test('holds the sign-in form and its styles, and no script', () => {
    const { markup, styles } = prerender();
    for (const text of ['vantor 内部情报系统 · 设备认证', '服务器地址', '测试连接', '员工编号', '设备名', '1. 注册本机设备', '2. Hello 登录']) {
      expect(markup).toContain(text);
    }
    expect(styles).toMatch(/<style[^>]*data-css-hash/);
    expect(markup + styles).not.toMatch(/<script/i);
  });

  test('is taken over without a mismatch; untouched fields then show this page\'s values', async () => {
    const { errors, logged } = await takeOver(pageFromBuild());
    expect(errors).toEqual([]);
    expect(logged).not.toHaveBeenCalled();
    expect(field('服务器地址').value).toBe('http://api.test:8710');
    expect(field('员工编号').value).toBe('');
    expect(field('设备名').value).toBe('dev-browser');
  });

  test('text typed before the take-over stays, and is what the screen then sends', async () => {
    const server = fakeServer({
      'GET /health': () => ({ json: { ok: true } }),
      'POST /api/device/register': () => ({ json: { ok: true, deviceId: 'dev-7', deviceFp: '0123456789abcdef', status: 'approved' } }),
    });
    const el = pageFromBuild();
    field('员工编号').value = 'OP-007';
    field('设备名').value = 'typed-pc';
    const { errors } = await takeOver(el);
    expect(errors).toEqual([]);
    expect([field('服务器地址').value, field('员工编号').value, field('设备名').value]).toEqual(['http://api.test:8710', 'OP-007', 'typed-pc']);
    // Typing on goes on from the typed text, and a re-render keeps it.
    fireEvent.change(field('员工编号'), { target: { value: 'OP-0078' } });
    fireEvent.change(field('员工编号'), { target: { value: 'OP-007' } });
    fireEvent.click(screen.getByText('1. 注册本机设备').closest('button')!);
    await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(/^已注册并自动批准/));
    expect(server.seen.find((s) => s.path === '/api/device/register')?.body).toMatchObject({ employeeCode: 'OP-007', deviceName: 'typed-pc' });
    expect(field('设备名').value).toBe('typed-pc');
  });
});
