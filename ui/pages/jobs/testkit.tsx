import type { ReactElement } from 'react';
import { ConfigProvider } from 'antd';
import { render } from '@testing-library/react';

// What antd expects of a browser and jsdom lacks; imported by component tests.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (!('ResizeObserver' in window)) {
  (window as any).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// jsdom has no pseudo-element styles; antd asks for them when measuring scrollbars.
const plainStyle = window.getComputedStyle.bind(window);
window.getComputedStyle = ((elt: Element) => plainStyle(elt)) as typeof window.getComputedStyle;

/** The button that carries `label` (cheaper than a role query over an antd tree). */
export function buttonOf(label: string | RegExp, root: ParentNode = document.body): HTMLButtonElement {
  const match = (t: string) => (typeof label === 'string' ? t === label : label.test(t));
  const found = Array.from(root.querySelectorAll('button')).find((b) => match((b.textContent ?? '').trim()));
  if (!found) throw new Error(`no button ${String(label)}`);
  return found;
}

/** Renders as the root does: button texts exactly as written. */
export function renderPage(ui: ReactElement) {
  return render(<ConfigProvider button={{ autoInsertSpace: false }}>{ui}</ConfigProvider>);
}
