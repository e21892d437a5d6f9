import { inShell, invokeCommand } from './bridge';
import { toError } from './errors';

export async function signText(text: string): Promise<string> {
  if (inShell()) {
    try {
      return String(await invokeCommand<string>('sign_message', { message: text }));
    } catch (e) {
      throw toError(e);
    }
  }
  const { signWithDeviceKey } = await import('./devkey');
  return signWithDeviceKey(text);
}
