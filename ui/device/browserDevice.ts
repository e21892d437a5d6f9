// The device in an ordinary browser: a key of the page's own, no user
// verification, no capture protection, links in a new browsing context.
import type { Device } from './device';

const key = () => import('./devkey');

// Addresses come from the server's data. A javascript: or data: address opened
// from here would run with this page's origin, so only web links open, the
// same rule the shell's own command applies.
const isWebLink = (url: string): boolean => /^https?:\/\//i.test(url);

export const browserDevice: Device = {
  kind: 'browser',
  defaultDeviceName: 'dev-browser',
  originIsApp: false,

  async signText(text) {
    return (await key()).signWithDeviceKey(text);
  },

  async ensureIdentity() {
    return { pubkeyPem: await (await key()).devicePublicKeyPem(), backend: 'software' };
  },

  async verifyUser() {
    return 'unavailable';
  },

  async protectCapture() {
    return 'none';
  },

  async openLink(url) {
    if (isWebLink(url)) window.open(url, '_blank', 'noopener');
  },
};
