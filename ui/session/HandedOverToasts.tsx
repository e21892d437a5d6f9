// Shows the toasts an earlier phase handed over (handover.ts), inside the
// current phase's providers.
import { useEffect } from 'react';
import { App } from 'antd';
import { takePendingToasts } from './handover';

export function HandedOverToasts() {
  const { message } = App.useApp();
  useEffect(() => {
    for (const t of takePendingToasts()) void message[t.kind](t.text);
  }, [message]);
  return null;
}
