// A plain notice at the top of the window, outside the widget kit (it also
// shows where no toast host is mounted).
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
