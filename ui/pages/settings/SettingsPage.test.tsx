import { button, hearLoss, renderPage } from '../../test/kit';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiAnswer } from '../../api';

const apiRequest = vi.fn<(method: string, path: string, body?: unknown) => Promise<ApiAnswer>>();
vi.mock('../../api', async () => {
  const { lossAware } = await import('../../test/kit');
  return {
    apiRequest: lossAware((m: string, p: string, b?: unknown) => apiRequest(m, p, b)),
    toError: (e: unknown) => (e instanceof Error ? e : new Error(String(e))),
  };
});

const { default: SettingsPage } = await import('./index');

const policy = { collect_enabled: '1', collect_gads_max: '200', collect_time: '06:00', idle_lock_sec: '1800' };

function numberInput(label: string): HTMLInputElement {
  const item = screen.getByText(label).closest('.ant-form-item')!;
  return item.querySelector('input')!;
}

beforeEach(() => {
  apiRequest.mockReset();
});
afterEach(cleanup);

describe('SettingsPage', () => {
  it('tracks changes, undoes them and saves only the changed keys', async () => {
    apiRequest.mockImplementation(async (method) => (method === 'GET' ? { ok: true, policy } : { ok: true }));
    renderPage(<SettingsPage />);
    await waitFor(() => expect(numberInput('每域名最多采多少条广告').value).toBe('200'));

    fireEvent.change(numberInput('每域名最多采多少条广告'), { target: { value: '3' } });
    await waitFor(() => expect(button(/^保存配置/).textContent).toBe('保存配置（1 项待保存）'));
    expect(screen.getByText('已改')).toBeTruthy();

    fireEvent.click(button('撤销改动'));
    await waitFor(() => expect(button(/^保存配置/).textContent).toBe('保存配置'));
    expect(button(/^保存配置/).disabled).toBe(true);
    expect(numberInput('每域名最多采多少条广告').value).toBe('200');

    fireEvent.change(numberInput('每域名最多采多少条广告'), { target: { value: '' } });
    fireEvent.change(numberInput('G Ads 并发'), { target: { value: '8' } });
    await waitFor(() => expect(button(/^保存配置/).textContent).toBe('保存配置（2 项待保存）'));
    fireEvent.click(button(/^保存配置/));
    await screen.findByText('已保存 2 项');
    expect(apiRequest).toHaveBeenLastCalledWith('POST', '/api/admin/policy', {
      changes: { collect_gads_max: '', collect_gads_concurrency: '8' },
    });
    await waitFor(() => expect(button(/^保存配置/).textContent).toBe('保存配置'));
  });

  // In WebKitGTK each visit to these sections as <form>s left memory behind;
  // they submit nothing, so they need none.
  it('lays the sections out as small horizontal forms without a <form> element', async () => {
    apiRequest.mockResolvedValue({ ok: true, policy });
    renderPage(<SettingsPage />);
    await waitFor(() => expect(numberInput('每域名最多采多少条广告').value).toBe('200'));
    expect(document.querySelectorAll('form').length).toBe(0);
    expect(document.querySelectorAll('div.ant-form.ant-form-horizontal.ant-form-small').length).toBe(3);
    expect(document.querySelectorAll('.ant-form-item-label.ant-col-8 label').length).toBe(13);
  });

  it.each([
    ['E_NOT_ADMIN', { ok: false, code: 'E_NOT_ADMIN' }, '需要管理员账号（ADMIN-001）'],
    ['another code', { ok: false, code: 'E_DB' }, 'E_DB'],
    ['no code', { ok: false }, '读取失败'],
  ])('a refused read shows the error bar: %s', async (_, answer, text) => {
    apiRequest.mockResolvedValue(answer);
    const lost = hearLoss();
    renderPage(<SettingsPage />);
    await screen.findByText(text);
    expect(lost).not.toHaveBeenCalled();
  });

  it('a failed read reports the session lost', async () => {
    apiRequest.mockImplementation(() => Promise.reject(new Error('E_DEVICE_REVOKED')));
    const lost = hearLoss();
    renderPage(<SettingsPage />);
    await waitFor(() => expect(lost).toHaveBeenCalledWith('E_DEVICE_REVOKED'));
  });
});
