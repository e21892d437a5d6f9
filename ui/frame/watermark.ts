// What the watermark draws; kept apart from the canvas so it can be checked.

export type WatermarkState = { text: string; opacity: number };

export const DEFAULT_WATERMARK: WatermarkState = { text: 'vantor · 内部资料禁止外传', opacity: 0.08 };
export const TILE_W = 520;
export const TILE_H = 260;

export function watermarkFromMe(answer: unknown, current: WatermarkState): WatermarkState {
  const wm = (answer as { watermark?: { text?: unknown; opacity?: unknown } } | null)?.watermark;
  if (!wm || typeof wm.text !== 'string' || wm.text === '') return current;
  const n = Number(wm.opacity);
  return { text: wm.text, opacity: Number.isFinite(n) && n !== 0 ? n : 0.08 };
}

export function watermarkPlan(state: WatermarkState) {
  const alpha = Math.min(0.25, Math.max(0.03, state.opacity));
  const text = Array.from(state.text).slice(0, 46).join('');
  return {
    fill: `rgba(24,24,24,${alpha})`,
    font: '15px "Segoe UI", "Microsoft YaHei", sans-serif',
    rotation: (-22 * Math.PI) / 180,
    draws: [0, -TILE_W, TILE_W].map((x) => ({ text, x, y: 0 })),
  };
}

// PNG data address of one tile, or null when nothing is to be drawn.
export function renderWatermarkTile(state: WatermarkState): string | null {
  if (!state.text) return null;
  const canvas = document.createElement('canvas');
  canvas.width = TILE_W;
  canvas.height = TILE_H;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext('2d');
  } catch {
    ctx = null;
  }
  if (!ctx) return null;
  const plan = watermarkPlan(state);
  ctx.translate(TILE_W / 2, TILE_H / 2);
  ctx.rotate(plan.rotation);
  ctx.font = plan.font;
  ctx.fillStyle = plan.fill;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const d of plan.draws) ctx.fillText(d.text, d.x, d.y);
  return canvas.toDataURL('image/png');
}
