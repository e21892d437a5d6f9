// What the client needs of the machine it runs on. Inside the desktop shell
// the shell does it; in an ordinary browser (browser mode) a stand-in does
// what a page can. Which one is chosen once, when first asked.

export interface Device {
  readonly kind: 'shell' | 'browser';
  /** The sign-in screen's starting device name. */
  readonly defaultDeviceName: string;
  /** True when the page's own origin only ever serves the client's files, never an API server. */
  readonly originIsApp: boolean;
  /** Signature of the text with the device key (base64url, 86 characters). */
  signText(text: string): Promise<string>;
  /** The device's public key (PEM) and its key storage ("tpm", "software", …). */
  ensureIdentity(): Promise<{ pubkeyPem: string; backend: string }>;
  /** "verified", "unavailable", a refusal, or "error:" and the failure; never fails. */
  verifyUser(prompt: string): Promise<string>;
  /** The capture protection level reached ("none" when there is none); never fails. */
  protectCapture(enabled: boolean): Promise<string>;
  /** Opens a trimmed, non-empty outside address in the user's browser. */
  openLink(url: string): Promise<void>;
}
