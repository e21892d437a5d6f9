import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { fittedSize, ShownPicture } from './ShownPicture';

describe('fittedSize', () => {
  test.each([
    // poster 480x360 in a 5-column card's 270x152 box
    [{ width: 480, height: 360 }, { width: 270, height: 152 }, 1, { width: 203, height: 152 }],
    [{ width: 480, height: 360 }, { width: 270, height: 152 }, 2, { width: 405, height: 304 }],
    // never drawn above its own size; the box scales it up
    [{ width: 320, height: 180 }, { width: 480, height: 270 }, 1, { width: 320, height: 180 }],
    [{ width: 300, height: 250 }, { width: 270, height: 152 }, 1, { width: 182, height: 152 }],
    // a box not laid out yet: the picture's own size
    [{ width: 300, height: 250 }, { width: 0, height: 0 }, 1, { width: 300, height: 250 }],
    [{ width: 0, height: 0 }, { width: 270, height: 152 }, 1, { width: 0, height: 0 }],
  ])('%j in %j at ratio %d → %j', (natural, box, ratio, want) => {
    expect(fittedSize(natural, box, ratio)).toEqual(want);
  });
});

// Stands in for the engine's image loading: each made image is kept, and the test says how it ends.
class FakeImage {
  static made: FakeImage[] = [];
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 480;
  naturalHeight = 360;
  removed = false;
  private url = '';
  constructor() {
    FakeImage.made.push(this);
  }
  get src(): string {
    return this.url;
  }
  // Let go by an empty source; there is no removeAttribute here, since Chromium
  // keeps an off-page image whose source attribute was removed.
  set src(v: string) {
    if (v === '' && this.url !== '') this.removed = true;
    this.url = v;
  }
}

describe('ShownPicture', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    FakeImage.made = [];
  });

  function mount(onFail = vi.fn()) {
    vi.stubGlobal('Image', FakeImage);
    const box = document.createElement('div');
    document.body.appendChild(box);
    box.getBoundingClientRect = () => ({ width: 270, height: 152 }) as DOMRect;
    const view = render(<ShownPicture src="http://api.test/img/proxy?u=a" onFail={onFail} />, { container: box });
    return { canvas: box.querySelector('canvas')!, onFail, view };
  }

  test('draws a loaded picture no larger than its box and lets the image go', async () => {
    const { canvas } = mount();
    await waitFor(() => expect(FakeImage.made).toHaveLength(1));
    const img = FakeImage.made[0];
    expect(img.src).toBe('http://api.test/img/proxy?u=a');
    expect(canvas.dataset.picture).toBe('loading');
    img.onload!();
    await waitFor(() => expect(canvas.dataset.picture).toBe('shown'));
    expect([canvas.width, canvas.height]).toEqual([203, 152]);
    expect(img.removed).toBe(true);
    expect(img.onload).toBeNull();
  });

  test('a picture that fails to load is reported once and let go', async () => {
    const { onFail } = mount();
    await waitFor(() => expect(FakeImage.made).toHaveLength(1));
    FakeImage.made[0].onerror!();
    expect(onFail).toHaveBeenCalledTimes(1);
    expect(FakeImage.made[0].removed).toBe(true);
  });

  test('leaving the page lets go of the drawn pixels', async () => {
    const { canvas, view } = mount();
    await waitFor(() => expect(FakeImage.made).toHaveLength(1));
    FakeImage.made[0].onload!();
    await waitFor(() => expect(canvas.dataset.picture).toBe('shown'));
    expect([canvas.width, canvas.height]).toEqual([203, 152]);
    view.unmount();
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  test('leaving the page before the picture arrives drops the load', async () => {
    const { view, onFail } = mount();
    await waitFor(() => expect(FakeImage.made).toHaveLength(1));
    const img = FakeImage.made[0];
    view.unmount();
    expect(img.removed).toBe(true);
    expect(img.onload).toBeNull();
    expect(onFail).not.toHaveBeenCalled();
  });
});

// Stands in for the engine's intersection observers: the test says what enters or leaves.
class FakeObserver {
  static all: FakeObserver[] = [];
  watched = new Set<Element>();
  constructor(
    private readonly callback: (entries: Partial<IntersectionObserverEntry>[]) => void,
    readonly options: { rootMargin: string },
  ) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.watched.add(el);
  }
  unobserve(el: Element) {
    this.watched.delete(el);
  }
  disconnect() {
    this.watched.clear();
  }
  static report(el: Element, inside: boolean) {
    for (const o of FakeObserver.all.filter((x) => x.watched.has(el))) act(() => o.callback([{ target: el, isIntersecting: inside }]));
  }
}

describe('ShownPicture far from the screen', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    FakeImage.made = [];
  });

  test('lets go of its pixels when far off screen and draws again when near', async () => {
    vi.stubGlobal('Image', FakeImage);
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    // The card, which stays laid out off screen, is asked what is far; the picture what is near.
    const card = document.createElement('div');
    card.dataset.card = 'k';
    const box = card.appendChild(document.createElement('div'));
    document.body.appendChild(card);
    box.getBoundingClientRect = () => ({ width: 270, height: 152 }) as DOMRect;
    const view = render(<ShownPicture src="http://api.test/img/proxy?u=a" />, { container: box });
    const canvas = box.querySelector('canvas')!;
    expect(FakeImage.made).toHaveLength(0);
    const drawn = async (n: number) => {
      FakeObserver.report(canvas, true);
      expect(FakeImage.made).toHaveLength(n);
      act(() => FakeImage.made[n - 1].onload!());
      await waitFor(() => expect(canvas.dataset.picture).toBe('shown'));
      expect([canvas.width, canvas.height]).toEqual([203, 152]);
    };
    await drawn(1);
    FakeObserver.report(canvas, false);
    expect([canvas.width, canvas.height]).toEqual([203, 152]);
    FakeObserver.report(card, false);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(canvas.dataset.picture).toBe('waiting');
    await drawn(2);
    view.unmount();
    expect(FakeObserver.all.some((o) => o.watched.has(canvas) || o.watched.has(card))).toBe(false);
  });

  test('a redraw for a grown box still on its way when the picture goes far is dropped', async () => {
    vi.stubGlobal('Image', FakeImage);
    vi.stubGlobal('IntersectionObserver', FakeObserver);
    let resized: ((entries: Partial<ResizeObserverEntry>[]) => void) | null = null;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(cb: typeof resized) {
          resized = cb;
        }
        observe() {}
        disconnect() {}
      },
    );
    const card = document.createElement('div');
    card.dataset.card = 'k';
    const box = card.appendChild(document.createElement('div'));
    document.body.appendChild(card);
    box.getBoundingClientRect = () => ({ width: 270, height: 152 }) as DOMRect;
    render(<ShownPicture src="http://api.test/img/proxy?u=a" />, { container: box });
    const canvas = box.querySelector('canvas')!;
    FakeObserver.report(canvas, true);
    act(() => FakeImage.made[0].onload!());
    await waitFor(() => expect(canvas.dataset.picture).toBe('shown'));
    // The box grows to two columns' width: drawn again, bigger.
    Object.defineProperty(box, 'clientWidth', { value: 600 });
    act(() => resized!([{ contentRect: { width: 600 } as DOMRectReadOnly }]));
    expect(FakeImage.made).toHaveLength(2);
    FakeObserver.report(card, false);
    expect(FakeImage.made[1].onload).toBeNull();
    expect(FakeImage.made[1].removed).toBe(true);
    expect([canvas.width, canvas.height, canvas.dataset.picture]).toEqual([0, 0, 'waiting']);
  });
});
