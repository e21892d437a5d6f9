// The device inside the desktop shell: every ability is one of its commands.
import { toError } from '../lib/errors';
import type { Device } from './device';
import { showNotice } from './notice';

const bridge = () => import('./bridgeClient');

export const NO_PUBKEY_ERROR = 'TPM 身份未就绪：identity_ensure 没返回公钥';
export const LINK_COPIED_NOTICE = '浏览器打开失败，链接已复制到剪贴板';

export const shellDevice: Device = {
  kind: 'shell',
  defaultDeviceName: 'this-pc',
  // The page's own origin only serves our files (embedded, or the development server).
  originIsApp: true,

  async signText(text) {
    const { invokeCommand } = await bridge();
    return String(await invokeCommand('sign_message', { message: text }));
  },

  async ensureIdentity() {
    const { invokeCommand } = await bridge();
    const info: unknown = await invokeCommand('identity_ensure');
    const o = (info && typeof info === 'object' ? info : {}) as Record<string, unknown>;
    if (typeof o.pubkey_pem !== 'string' || o.pubkey_pem === '') throw new Error(NO_PUBKEY_ERROR);
    return { pubkeyPem: o.pubkey_pem, backend: typeof o.backend === 'string' && o.backend ? o.backend : 'unknown' };
  },

  async verifyUser(prompt) {
    try {
      const { invokeCommand } = await bridge();
      return String(await invokeCommand('hello_verify', { message: prompt }));
    } catch (e) {
      return 'error:' + toError(e).message;
    }
  },

  async protectCapture(enabled) {
    try {
      const { invokeCommand } = await bridge();
      return String(await invokeCommand('set_capture_protection', { enabled }));
    } catch {
      return 'none';
    }
  },

  // A refusal leaves the address on the clipboard instead.
  async openLink(url) {
    try {
      const { invokeCommand } = await bridge();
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
  },
};
