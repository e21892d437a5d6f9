// Toasts raised on the way out of a phase ("登录成功", "已解锁"): each phase has
// its own providers, so the screen that raised them is gone before they show.
// The next phase's providers show them instead.
import { useEffect } from 'react';
import { App } from 'antd';

type Kind = 'success' | 'info' | 'warning' | 'error';
let pending: { kind: Kind; text: string }[] = [];

export function toastInNextPhase(kind: Kind, text: string): void {
  pending.push({ kind, text });
}

export function HandedOverToasts() {
  const { message } = App.useApp();
  useEffect(() => {
    const now = pending;
    pending = [];
    for (const t of now) void message[t.kind](t.text);
  }, [message]);
  return null;
}
