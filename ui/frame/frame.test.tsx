import { afterEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { protectCapture, openLink } from '../device';
import { applyCapturePolicy, captureLevel } from './capture';
import { PlayOverlay } from '../pages/common/PlayOverlay';
import { DEFAULT_WATERMARK, watermarkFromMe, watermarkPlan } from './watermark';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('watermark', () => {
  test.each([
    { opacity: 0.5, fill: 'rgba(24,24,24,0.25)' },
    { opacity: 0.01, fill: 'rgba(24,24,24,0.03)' },
    { opacity: 0.08, fill: 'rgba(24,24,24,0.08)' },
  ])('opacity $opacity is drawn as $fill', ({ opacity, fill }) => {
    expect(watermarkPlan({ text: 'x', opacity }).fill).toBe(fill);
  });

  test('a long text is cut to 46 characters and drawn three times side by side', () => {
    const text = '机'.repeat(30) + 'a'.repeat(30);
    const plan = watermarkPlan({ text, opacity: 0.08 });
    expect(plan.draws.map((d) => [d.x, d.y])).toEqual([[0, 0], [-520, 0], [520, 0]]);
    expect(plan.draws.every((d) => d.text === text.slice(0, 46))).toBe(true);
    expect(plan.font).toBe('15px "Segoe UI", "Microsoft YaHei", sans-serif');
    expect(plan.rotation).toBeCloseTo((-22 * Math.PI) / 180);
  });

  test.each([
    { me: { ok: true }, want: DEFAULT_WATERMARK },
    { me: { ok: true, watermark: { text: '' } }, want: DEFAULT_WATERMARK },
    { me: { ok: true, watermark: { text: 'OP-001 张三 2026-01-01', opacity: '0.12' } }, want: { text: 'OP-001 张三 2026-01-01', opacity: 0.12 } },
    { me: { ok: true, watermark: { text: 'w', opacity: 0 } }, want: { text: 'w', opacity: 0.08 } },
    { me: { ok: true, watermark: { text: 'w', opacity: 'dim' } }, want: { text: 'w', opacity: 0.08 } },
    { me: null, want: DEFAULT_WATERMARK },
  ])('/api/me $me', ({ me, want }) => {
    expect(watermarkFromMe(me, DEFAULT_WATERMARK)).toEqual(want);
  });
});

describe('capture protection', () => {
  test.each([
    { me: { policy: { capture_protect_levels: 'OFF' } }, level: 'OFF', asks: false, line: '[vantor] 防截屏按策略关闭（capture_protect_levels=off）' },
    { me: { capture_protect_levels: '0' }, level: '0', asks: false, line: '[vantor] 防截屏按策略关闭（capture_protect_levels=off）' },
    { me: { capture_protect_levels: 0 }, level: '0', asks: false, line: '[vantor] 防截屏按策略关闭（capture_protect_levels=off）' },
    { me: {}, level: 'L3', asks: true, line: '[vantor] 防截屏已开启：excluded' },
    { me: { policy: { capture_protect_levels: 'L2' }, capture_protect_levels: 'off' }, level: 'L2', asks: true, line: '[vantor] 防截屏已开启：excluded' },
  ])('level $level', async ({ me, level, asks, line }) => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const protect = vi.fn(async () => 'excluded');
    expect(captureLevel(me)).toBe(level);
    await applyCapturePolicy(me, protect);
    expect(protect).toHaveBeenCalledTimes(asks ? 1 : 0);
    if (asks) expect(protect).toHaveBeenCalledWith(true);
    expect(info.mock.calls.map((c) => c[0])).toEqual([line]);
  });

  test('browser mode gets "none" and says so', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    await expect(protectCapture(true)).resolves.toBe('none');
    await applyCapturePolicy({});
    expect(info).toHaveBeenCalledWith('[vantor] 防截屏未生效（浏览器模式或系统不支持）');
  });

  test('a failure is logged and ignored', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await applyCapturePolicy({}, async () => Promise.reject(new Error('boom')));
    expect(warn).toHaveBeenCalledWith('[vantor] 防截屏调用失败（已忽略，不影响使用）: boom');
  });
});

describe('links in browser mode', () => {
  test('open in a new context with noopener and never touch the clipboard', async () => {
    const open = vi.fn();
    const writeText = vi.fn();
    vi.stubGlobal('open', open);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await openLink(' https://ads.example/a ');
    await openLink('');
    expect(open.mock.calls).toEqual([['https://ads.example/a', '_blank', 'noopener']]);
    expect(writeText).not.toHaveBeenCalled();
  });

  test('only web links are opened: a script or data address from the server is not', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    for (const bad of ['javascript:alert(document.domain)', ' JavaScript:void(0)', 'data:text/html,<script>1</script>', 'vbscript:x', '//evil.example/x', 'file:///etc/passwd']) {
      await openLink(bad);
    }
    await openLink('HTTP://Ads.Example/B');
    expect(open.mock.calls).toEqual([['HTTP://Ads.Example/B', '_blank', 'noopener']]);
  });
});

describe('play overlay', () => {
  test('a click calls onClick and does not reach the card', () => {
    const onClick = vi.fn();
    const onCard = vi.fn();
    render(
      <div onClick={onCard}>
        <PlayOverlay onClick={onClick} label="在 AdHeart 播放" />
        <PlayOverlay onClick={() => {}} />
      </div>,
    );
    fireEvent.click(screen.getByTitle('在 AdHeart 播放'));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onCard).not.toHaveBeenCalled();
    expect(screen.getByTitle('播放')).toBeTruthy();
  });
});
