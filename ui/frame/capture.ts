import { toError } from '../lib/errors';
import { protectCapture } from '../device';

export function captureLevel(answer: unknown): string {
  const a = (answer ?? {}) as { policy?: { capture_protect_levels?: unknown }; capture_protect_levels?: unknown };
  const v = a.policy?.capture_protect_levels ?? a.capture_protect_levels;
  return v === undefined || v === null || v === '' ? 'L3' : String(v);
}

// Asks for capture exclusion unless the policy turns it off; console only.
export async function applyCapturePolicy(answer: unknown, protect: (on: boolean) => Promise<string> = protectCapture): Promise<void> {
  try {
    const level = captureLevel(answer);
    if (level === '0' || level.toLowerCase() === 'off') {
      console.info('[vantor] 防截屏按策略关闭（capture_protect_levels=off）');
      return;
    }
    const result = await protect(true);
    if (result === 'none') console.info('[vantor] 防截屏未生效（浏览器模式或系统不支持）');
    else console.info('[vantor] 防截屏已开启：' + result);
  } catch (e) {
    console.warn('[vantor] 防截屏调用失败（已忽略，不影响使用）: ' + toError(e).message);
  }
}
