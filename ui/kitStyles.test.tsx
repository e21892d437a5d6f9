import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createCache, StyleProvider } from '@ant-design/cssinjs';
import { App, Button, ConfigProvider, DatePicker, Dropdown, Modal, Popover, Select, Tooltip } from 'antd';
import { signedInStyleKeys, signedInStyles, signInStyles, styleKeys } from './prerender';

afterEach(() => {
  cleanup();
  document.head.querySelectorAll('style').forEach((s) => s.remove());
  vi.doUnmock('./frame/kitStylesText');
  vi.resetModules();
});

/** Style elements holding widget rules (not only the theme's variables). */
const widgetSheets = () => [...document.querySelectorAll('style')].filter((s) => (s.textContent ?? '').includes(':where(.css-'));

describe('signed-in widget styles', () => {
  test.each([
    ['written into the bundle', true],
    ['absent (development server, tests)', false],
  ])('%s', async (_, inPage) => {
    if (inPage) {
      const css = signedInStyles();
      vi.doMock('./frame/kitStylesText', () => ({ kitStylesText: () => css }));
      // ./prerender has loaded the real one already.
      vi.resetModules();
    }
    const { signedInTheme } = await import('./frame/kitStyles');
    const theme = signedInTheme();
    expect(theme.zeroRuntime).toBe(inPage);
    expect(signedInTheme()).toBe(theme);
    render(
      <ConfigProvider theme={theme}>
        <Button type="primary">保存</Button>
      </ConfigProvider>,
    );
    // Either the page's one sheet or the kit's own, never both.
    const sheets = widgetSheets();
    if (inPage) expect(sheets).toHaveLength(1);
    else expect(sheets.length).toBeGreaterThan(1);
    expect(sheets.some((s) => s.textContent!.includes('.ant-btn-primary'))).toBe(true);
  });

  test('go after the sign-in screen\'s, which share their hash class, and before the page\'s own', async () => {
    // The page as built: the sign-in screen's kit styles, then the page's own.
    document.head.insertAdjacentHTML('beforeend', `${signInStyles().used}<style>body{margin:0}</style>`);
    const css = signedInStyles();
    vi.doMock('./frame/kitStylesText', () => ({ kitStylesText: () => css }));
    vi.resetModules();
    const { signedInTheme } = await import('./frame/kitStyles');
    signedInTheme();
    const sheets = [...document.head.querySelectorAll('style')];
    const at = sheets.findIndex((s) => s.textContent === css);
    // Both hold `.ant-btn`; only the signed-in one `.ant-btn-sm`, which must come later to win.
    expect(sheets.slice(0, at).some((s) => s.textContent!.includes('.ant-btn{'))).toBe(true);
    expect(sheets.slice(0, at).every((s) => s.hasAttribute('data-css-hash'))).toBe(true);
    expect(sheets.slice(at + 1).map((s) => s.textContent)).toEqual(['body{margin:0}']);
  });

  test('hold the styles of dialogs, toasts and pop-ups, which show only once opened', async () => {
    const cache = createCache();
    let open: { confirm: () => void; toast: () => void } | null = null;
    function Opener() {
      const { modal, message } = App.useApp();
      open = { confirm: () => modal.confirm({ title: '删除？' }), toast: () => void message.success('已保存') };
      return null;
    }
    render(
      <StyleProvider cache={cache}>
        <ConfigProvider>
          <App>
            <Opener />
            <Select open options={[{ value: 'a', label: 'a' }]} />
            <DatePicker open />
            <Tooltip open title="t">
              <span>t</span>
            </Tooltip>
            <Popover open content="p">
              <span>p</span>
            </Popover>
            <Dropdown open menu={{ items: [{ key: 'a', label: 'a' }] }}>
              <span>d</span>
            </Dropdown>
            <Modal open title="m" />
          </App>
        </ConfigProvider>
      </StyleProvider>,
    );
    act(() => {
      open!.confirm();
      open!.toast();
    });
    await waitFor(() => expect(document.querySelector('.ant-modal-confirm')).not.toBeNull());
    fireEvent.mouseEnter(document.body);
    const shown = styleKeys(cache);
    const written = signedInStyleKeys();
    expect([...shown].filter((k) => !written.has(k))).toEqual([]);
    expect(shown.size).toBeGreaterThan(8);
  });

  test('hold every widget the UI takes from the kit, and each part of one it uses', () => {
    const catalogue = Object.values(import.meta.glob<string>('./prerender.tsx', { query: '?raw', import: 'default', eager: true }))[0];
    const sources = import.meta.glob<string>(['./**/*.{ts,tsx}', '!./**/*.test.{ts,tsx}', '!./e2e*/**', '!./test/**', '!./prerender.tsx'], {
      query: '?raw',
      import: 'default',
      eager: true,
    });
    const used = new Set<string>();
    for (const text of Object.values(sources)) {
      for (const [, names] of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*'antd'/g)) {
        for (const part of names.split(',').map((p) => p.trim())) {
          if (!/^[A-Z]/.test(part)) continue; // types, the theme and the toast API (its panel is in the catalogue)
          const [name, local = name] = part.split(/\s+as\s+/);
          used.add(name);
          for (const [, sub] of text.matchAll(new RegExp(`<${local}\\.(\\w+)`, 'g'))) used.add(`${name}.${sub}`);
        }
      }
    }
    expect(used.size).toBeGreaterThan(20);
    expect([...used].filter((w) => !new RegExp(`<${w.replace('.', '\\.')}[\\s>/.]`).test(catalogue))).toEqual([]);
  });
});
