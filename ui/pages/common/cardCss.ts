// The look of a grid card's small parts, in one stylesheet shared by every
// card. A page holds up to 96 cards: widget-kit tags and buttons there cost a
// component instance with its style hooks each, and inline styles a parsed
// declaration block per element; classes cost one rule for the whole page.
// The values follow the widget kit's own tag and small link button.
// The card's shadow is a hard line, not blurred: where the engine paints in
// software (no GPU), a blurred shadow is drawn anew for every card on screen
// in every frame: scrolling the grid drew a frame every ~150 ms instead of
// ~27 (bench/window_scroll.mjs).

const CSS = `
.vc-card{content-visibility:auto;contain-intrinsic-size:auto 520px;background:#fff;border-radius:8px;overflow:hidden;box-shadow:0 1px 0 rgba(0,0,0,.06);border:1px solid #f0f0f0;display:flex;flex-direction:column;min-width:0}
.vc-cover{position:relative;aspect-ratio:16/9;overflow:hidden;background:#000}
.vc-cover.vc-blank{background:linear-gradient(135deg,#fafafa,#e8e8e8)}
.vc-picture{width:100%;height:100%;object-fit:contain;display:block}
.vc-blank-text{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;color:#bfbfbf}
.vc-letter{font-size:44px;font-weight:700;line-height:1;color:#d9d9d9}
.vc-blank-name{font-size:12px;margin-top:6px;max-width:90%;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.vc-body{padding:12px;display:flex;flex-direction:column;gap:6px;min-width:0;--vc-size:12px}
.vc-compact .vc-body{padding:8px;--vc-size:11px}
.vc-tags{display:flex;align-items:center;flex-wrap:wrap;gap:4px}
.vc-tag{display:block;box-sizing:border-box;max-width:100%;padding:0 7px;font-size:12px;line-height:20px;white-space:normal;color:rgba(0,0,0,.88);background:#f5f5f5;border:1px solid transparent;border-radius:4px}
.vc-tag-blue{color:#0958d9;background:#e6f4ff}
.vc-end{margin-left:auto}
.vc-title{font-weight:700;font-size:15px;line-height:1.35;word-break:break-word;color:#1f1f1f}
.vc-compact .vc-title{font-size:13px}
.vc-title.vc-none{color:#8c8c8c}
.vc-by{font-weight:600;font-size:var(--vc-size);color:#595959;word-break:break-word}
.vc-rows{display:grid;grid-template-columns:1fr 1fr;column-gap:10px;row-gap:2px}
.vc-wide{grid-column:1/-1}
.vc-row{display:flex;flex-wrap:wrap;column-gap:6px;font-size:var(--vc-size,12px);line-height:1.5;min-width:0;overflow:hidden}
.vc-row>.vc-label{color:#8c8c8c;white-space:nowrap}
.vc-row>.vc-value{flex:1 1 auto;text-align:right;word-break:break-all;color:#262626}
.vc-links{display:flex;flex-wrap:wrap;gap:2px}
.vc-link{display:inline-flex;align-items:center;justify-content:center;box-sizing:border-box;height:24px;margin:0;padding:0 4px;font:inherit;font-size:var(--vc-size);white-space:nowrap;color:#1677ff;background:transparent;border:1px solid transparent;border-radius:4px;cursor:pointer;transition:color .2s}
.vc-link:hover{color:#69b1ff}
.vc-link:active{color:#0958d9}
.vc-link:focus-visible{outline:3px solid #91caff;outline-offset:1px}
.vc-btn{display:flex;align-items:center;justify-content:center;box-sizing:border-box;width:100%;height:24px;margin:0;padding:0 7px;font:inherit;font-size:14px;line-height:normal;white-space:nowrap;color:rgba(0,0,0,.88);background:#fff;border:1px solid #d9d9d9;border-radius:4px;box-shadow:0 2px 0 rgba(0,0,0,.02);cursor:pointer;transition:color .2s,background-color .2s,border-color .2s}
.vc-btn:hover{color:#66a6ff;border-color:#66a6ff}
.vc-btn:active{color:#2a63d9;border-color:#2a63d9}
.vc-btn:focus-visible{outline:3px solid #91caff;outline-offset:1px}
.vc-btn-primary,.vc-btn-primary:hover,.vc-btn-primary:active{color:#fff;border-color:transparent;background:#3b82f6;box-shadow:0 2px 0 rgba(5,138,255,.06)}
.vc-btn-primary:hover{background:#66a6ff}
.vc-btn-primary:active{background:#2a63d9}
.vc-foot{border-top:1px solid #f0f0f0;padding-top:4px}
.vc-line{font-size:var(--vc-size);color:#1677ff;cursor:default;margin-top:4px}
.vc-line.vc-plain{color:#595959}
`;

let added = false;

/** Adds the stylesheet to the document once; cheap to call from every render. */
export function useCardCss(): void {
  if (added || typeof document === 'undefined') return;
  added = true;
  const style = document.createElement('style');
  style.dataset.vantor = 'cards';
  style.textContent = CSS;
  document.head.appendChild(style);
}
