import { afterEach, describe, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { UpdateOutcome, UpdateProgress } from '../device/updates';
import { UpdateNotice } from './UpdateNotice';

afterEach(cleanup);

const offer = { version: '0.1.1', notes: '修复若干问题', size: 4 * 1024 * 1024 };

function installer() {
  let report: (p: UpdateProgress) => void = () => {};
  let finish: (o: UpdateOutcome) => void = () => {};
  let refuse: (e: Error) => void = () => {};
  const install = (onProgress: (p: UpdateProgress) => void) => {
    report = onProgress;
    return new Promise<UpdateOutcome>((res, rej) => {
      finish = res;
      refuse = rej;
    });
  };
  return { install, report: (p: UpdateProgress) => report(p), finish: (o: UpdateOutcome) => finish(o), refuse: (e: Error) => refuse(e) };
}

async function openNotice(install = installer().install) {
  render(<UpdateNotice check={async () => offer} install={install} />);
  fireEvent.click(await screen.findByText('发现新版本 0.1.1'));
  await screen.findByText('修复若干问题');
}

describe('update notice', () => {
  test('nothing shows while there is nothing to offer', async () => {
    let asked = 0;
    render(<UpdateNotice check={async () => (asked++, null)} />);
    await expect.poll(() => asked).toBe(1);
    expect(screen.queryByTestId('update-notice')).toBeNull();
  });

  test('later hides the offer', async () => {
    await openNotice();
    fireEvent.click(screen.getByText('稍后'));
    expect(screen.queryByText('发现新版本 0.1.1')).toBeNull();
  });

  test.each([
    [{ state: 'installed' } as UpdateOutcome, '新版本已安装，重新启动 vantor 后生效'],
    [{ state: 'restarting' } as UpdateOutcome, '正在安装新版本，完成后 vantor 会重新启动'],
    [{ state: 'manual', command: "sudo apt install '/x/a.deb'" } as UpdateOutcome, "请在终端运行：sudo apt install '/x/a.deb'"],
  ])('update now shows the download, then %j', async (outcome, text) => {
    const i = installer();
    await openNotice(i.install);
    fireEvent.click(screen.getByText('立即更新'));
    i.report({ received: 1024 * 1024, total: offer.size });
    await expect.poll(() => screen.getByTestId('update-progress').textContent).toContain('1.0 MB / 4.0 MB');
    expect(screen.getByTestId('update-progress').textContent).toMatch(/25%/);
    i.finish(outcome);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByText('立即更新')).toBeNull();
  });

  test('a failed update says why and can be tried again', async () => {
    const i = installer();
    await openNotice(i.install);
    fireEvent.click(screen.getByText('立即更新'));
    i.refuse(new Error('安装包校验失败：SHA-256 不符'));
    expect((await screen.findByRole('alert')).textContent).toBe('安装包校验失败：SHA-256 不符');
    expect(screen.getByText('立即更新')).toBeTruthy();
  });
});
