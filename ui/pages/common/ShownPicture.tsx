// A card picture kept at the size it is shown. An <img> keeps its picture
// decoded at the picture's own size for as long as it is on the page: a
// 480x360 poster in a 270x152 box holds 4.2 times the pixels it shows, and a
// page holds up to 96 of them. Here the picture is decoded once, drawn into a
// canvas no larger than its box, and let go. Fitted without cropping (the
// canvas keeps the picture's proportions), loaded when it comes near the
// screen, as a lazy <img> would be.
import { useEffect, useRef, useState } from 'react';
import { useCardCss } from './cardCss';

/** How far off screen a picture starts loading. */
const NEAR = '800px 0px';
/** How far off screen a drawn picture lets go of its pixels (drawn again when near). */
const FAR = '200% 0px';
// What is far is asked of the card: off screen a card skips laying out and
// painting its content (content-visibility), and the engine then counts
// everything inside it as outside any distance.
const CARD = '[data-card], [data-product]';

// One page-long observer for each distance, calling back per element. The
// callbacks are made at module level on purpose: one made inside a function
// taking the element would share its scope with the first element ever
// watched, and the observer would then keep that element, its card and the
// whole page it sat on.
function watcher(rootMargin: string, inside: boolean) {
  const calls = new WeakMap<Element, () => void>();
  let observer: IntersectionObserver | null = null;
  const onEntries = (entries: IntersectionObserverEntry[]) => {
    for (const e of entries) {
      if (e.isIntersecting !== inside) continue;
      observer?.unobserve(e.target);
      const call = calls.get(e.target);
      calls.delete(e.target);
      call?.();
    }
  };
  /** Calls `then` once when `el` is (or comes) inside the distance, or outside it; the result stops watching. */
  return (el: Element, then: () => void): (() => void) => {
    if (typeof IntersectionObserver === 'undefined') {
      if (inside) then();
      return () => {};
    }
    observer ??= new IntersectionObserver(onEntries, { rootMargin });
    calls.set(el, then);
    observer.observe(el);
    return () => {
      calls.delete(el);
      observer?.unobserve(el);
    };
  };
}
const whenNear = watcher(NEAR, true);
const whenFar = watcher(FAR, false);

/** Device pixels the picture needs in `box`: fitted inside it, never above its own size. */
export function fittedSize(natural: { width: number; height: number }, box: { width: number; height: number }, ratio: number): { width: number; height: number } {
  const { width: w, height: h } = natural;
  if (w <= 0 || h <= 0) return { width: 0, height: 0 };
  const scale = Math.min(1, (Math.min(box.width / w, box.height / h) || 1) * ratio);
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

export type PictureState = 'waiting' | 'loading' | 'shown' | 'failed';

export function ShownPicture(props: { src: string; onFail?: () => void }) {
  useCardCss();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [state, setState] = useState<PictureState>('waiting');
  const fail = useRef(props.onFail);
  fail.current = props.onFail;

  // A canvas holds its pixels until the collector takes the element, which
  // may be many page visits after it left: leaving lets go of them at once.
  useEffect(() => {
    const el = canvas.current!;
    return () => {
      el.width = 0;
      el.height = 0;
    };
  }, []);

  useEffect(() => {
    const el = canvas.current;
    if (!el) return; // failed before: stays empty, as a removed picture would
    let img: HTMLImageElement | null = null;
    let drawnFor = 0;
    let stopNear = () => {};
    let stopFar = () => {};
    // Far off screen the pixels go; the picture comes again from the HTTP
    // cache when near, so a page holds pictures for the screens around it only.
    const release = () => {
      drop(); // a redraw on its way (a grown box) is not wanted any more
      stopNear();
      drawnFor = 0;
      el.width = 0;
      el.height = 0;
      setState('waiting');
      stopNear = whenNear(el, load);
    };
    const drop = () => {
      if (!img) return;
      img.onload = img.onerror = null;
      // An empty source lets go of the decoded picture. Removing the attribute
      // instead would do the same, but Chromium then keeps the element (never
      // on the page) in the document's list of viewport listeners for good.
      img.src = '';
      img = null;
    };
    const load = () => {
      drop();
      setState((s) => (s === 'shown' ? s : 'loading'));
      const next = new Image();
      img = next;
      next.onload = () => {
        const box = (el.parentElement ?? el).getBoundingClientRect();
        const size = fittedSize({ width: next.naturalWidth, height: next.naturalHeight }, box, window.devicePixelRatio || 1);
        drawnFor = box.width;
        el.width = size.width;
        el.height = size.height;
        const ctx = el.getContext('2d');
        if (ctx) {
          ctx.imageSmoothingQuality = 'high';
          ctx.drawImage(next, 0, 0, size.width, size.height);
        }
        drop();
        setState('shown');
        stopFar();
        stopFar = whenFar(el.closest(CARD) ?? el, release);
      };
      next.onerror = () => {
        drop();
        setState('failed');
        fail.current?.();
      };
      next.src = props.src;
    };
    stopNear = whenNear(el, load);
    // A box grown past what was drawn (fewer columns, a wider window) is drawn again.
    const grown =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(([e]) => {
            if (drawnFor > 0 && e.contentRect.width > drawnFor * 1.1 && el.width < (el.parentElement?.clientWidth ?? 0) * (window.devicePixelRatio || 1)) load();
          });
    if (el.parentElement) grown?.observe(el.parentElement);
    return () => {
      stopNear();
      stopFar();
      grown?.disconnect();
      drop();
    };
  }, [props.src]);

  // A picture that did not load leaves its box empty.
  if (state === 'failed') return null;
  return <canvas ref={canvas} className="vc-picture" data-picture={state} aria-hidden="true" />;
}
