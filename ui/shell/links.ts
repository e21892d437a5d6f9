// Opens outside addresses in the user's browser; inside the shell a refusal
// leaves the address on the clipboard instead.
import { inShell, invokeCommand } from '../api/bridge';
import { toError } from '../api/errors';

export const LINK_COPIED_NOTICE = '浏览器打开失败，链接已复制到剪贴板';

export function showNotice(text: string, ms = 2600): void {
  const el = document.createElement('div');
  el.textContent = text;
  el.setAttribute('role', 'status');
  Object.assign(el.style, {
    position: 'fixed',
    top: '24px',
    left: '50%',
    transform: 'translateX(-50%)',
    color: '#fff',
    fontSize: '13px',
    background: 'rgba(0,0,0,.85)',
    padding: '8px 14px',
    borderRadius: '6px',
    zIndex: '99999',
  } satisfies Partial<CSSStyleDeclaration>);
  document.body.appendChild(el);
  setTimeout(() => el.remove(), ms);
}

// Addresses come from the server's data. A javascript: or data: address opened
// from here would run with this page's origin, so a browser opens only web
// links, the same rule the shell's own command applies.
const isWebLink = (url: string): boolean => /^https?:\/\//i.test(url);

export async function openLink(address: string): Promise<void> {
  const url = String(address ?? '').trim();
  if (!url) return;
  if (!inShell()) {
    if (isWebLink(url)) window.open(url, '_blank', 'noopener');
    return;
  }
  try {
    await invokeCommand('open_external', { url });
  } catch (e) {
    const err = toError(e);
    try {
      await navigator.clipboard.writeText(url);
    } catch {
      return;
    }
    console.warn('[vantor] 打开失败，链接已复制：' + url, err.message);
    showNotice(LINK_COPIED_NOTICE);
  }
}
