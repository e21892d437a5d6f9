// Toasts raised on the way out of a phase ("登录成功", "已解锁"): each phase has
// its own providers, so the screen that raised them is gone before they show.
// The next phase's providers show them instead (HandedOverToasts.tsx).
export type ToastKind = 'success' | 'info' | 'warning' | 'error';
let pending: { kind: ToastKind; text: string }[] = [];

export function toastInNextPhase(kind: ToastKind, text: string): void {
  pending.push({ kind, text });
}

/** Whether a toast waits to be shown: the signed-out phase loads the kit only then. */
export function hasPendingToasts(): boolean {
  return pending.length > 0;
}

/** The waiting toasts, oldest first; the queue is empty afterwards. */
export function takePendingToasts(): { kind: ToastKind; text: string }[] {
  const now = pending;
  pending = [];
  return now;
}
