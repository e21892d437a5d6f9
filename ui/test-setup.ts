import { configure } from '@testing-library/react';

// The widget kit renders slowly under jsdom; on a loaded 2-core machine a first
// render can take longer than Testing Library's 1 s default for findBy/waitFor.
configure({ asyncUtilTimeout: 5000 });

// jsdom lacks a few page interfaces that the widget kit touches.
if (typeof window !== 'undefined') {
  if (!window.matchMedia) {
    window.matchMedia = (query: string) =>
      ({
        matches: false,
        media: query,
        onchange: null,
        addListener() {},
        removeListener() {},
        addEventListener() {},
        removeEventListener() {},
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
  // Paging scrolls to the top; jsdom only reports that it cannot.
  window.scrollTo = (() => {}) as typeof window.scrollTo;
  // No canvas in jsdom: drawing code sees "no context" instead of a console error.
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}
