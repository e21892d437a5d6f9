import { button, renderPage } from '../../test/kit';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiAnswer } from '../../api';

const apiRequest = vi.fn<(method: string, path: string, body?: unknown) => Promise<ApiAnswer>>();
vi.mock('../../api', () => ({
  apiRequest: (m: string, p: string, b?: unknown) => apiRequest(m, p, b),
  toError: (e: unknown) => (e instanceof Error ? e : new Error(String(e))),
}));

const { default: AdminPage } = await import('./index');

type Route = (body?: unknown) => ApiAnswer | Promise<ApiAnswer>;
function serve(routes: Record<string, Route>) {
  apiRequest.mockImplementation(async (method, path, body) => {
    const r = routes[`${method} ${path}`];
    return r ? r(body) : { ok: false, code: 'E_NOT_FOUND' };
  });
}

// The policy tab's field labelled `label`, once it shows `value` (the policy read).
function policyInput(label: string, value: string): Promise<HTMLInputElement> {
  return waitFor(() => {
    const input = screen.getByText(label).closest('.ant-form-item')!.querySelector('input')!;
    expect(input.value).toBe(value);
    return input;
  });
}

const devices = [
  { id: 'd1', employee_code: 'OP-004', employee_name: '刘洋', device_name: 'LIUY-NB', tpm_backed: false, status: 'pending', created_at: 1_700_000_000_000 },
  { id: 'd2', employee_code: 'OP-001', device_name: 'OP001-LAPTOP', tpm_backed: true, status: 'approved', created_at: 1_700_000_000_000, last_seen_at: 1_700_000_100_000 },
];

beforeEach(() => {
  apiRequest.mockReset();
});
afterEach(cleanup);

describe('AdminPage', () => {
  it('shows device rows and the refusal code with its hint', async () => {
    serve({
      'GET /api/admin/devices': () => ({ ok: true, data: devices }),
      'POST /api/admin/device/approve': () => ({ ok: false, code: 'E_NOT_ADMIN', hint: '需要管理员' }),
    });
    renderPage(<AdminPage />);
    await screen.findByText('刘洋 (OP-004)');
    // a name-less employee still shows the code in brackets
    expect(screen.getByText('(OP-001)', { exact: false })).toBeTruthy();
    const pendingRow = screen.getByText('LIUY-NB').closest('tr')!;
    expect(Array.from(pendingRow.querySelectorAll('button')).map((b) => b.textContent)).toEqual(['批准', '撤销']);
    expect(pendingRow.textContent).toContain('-'); // never seen
    fireEvent.click(button('批准', pendingRow));
    await screen.findByText('E_NOT_ADMIN · 需要管理员');
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/admin/device/approve', { deviceId: 'd1' });
  });

  it('fills the policy form from the read and sends its values as text', async () => {
    serve({
      'GET /api/admin/devices': () => ({ ok: true, data: [] }),
      'GET /api/admin/policy': () => ({
        ok: true,
        policy: { max_devices_per_user: '2', page_size_cap: '100', remote_risk_action: 'alert', watermark_text: '{name}', export_enabled: '1' },
      }),
      'POST /api/admin/policy': () => ({ ok: true }),
    });
    renderPage(<AdminPage />);
    fireEvent.click(screen.getByText('安全策略'));
    const cap = await policyInput('单页上限', '100');
    expect(screen.getByText('仅告警')).toBeTruthy();
    fireEvent.change(cap, { target: { value: '120' } });
    fireEvent.click(button('保存策略'));
    // an answer without `applied` reports 0 keys
    await screen.findByText('已更新 0 项（已记审计）');
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/admin/policy', {
      changes: { max_devices_per_user: '2', page_size_cap: '120', remote_risk_action: 'alert', watermark_text: '{name}', export_enabled: '1' },
    });
  });

  // The policy form is a div, not a <form> (see divForm), and still saves on Enter.
  it('saves the policy on Enter in a field, from a form without a <form> element', async () => {
    serve({
      'GET /api/admin/devices': () => ({ ok: true, data: [] }),
      'GET /api/admin/policy': () => ({ ok: true, policy: { min_client_version: '0.1.0', remote_risk_action: 'alert' } }),
      'POST /api/admin/policy': () => ({ ok: true, applied: ['min_client_version'] }),
    });
    renderPage(<AdminPage />);
    fireEvent.click(screen.getByText('安全策略'));
    const version = await policyInput('最低客户端版本', '0.1.0');
    expect(document.querySelectorAll('form')).toHaveLength(0);
    fireEvent.change(version, { target: { value: '0.2.0' } });
    fireEvent.keyDown(version, { key: 'Enter' });
    await screen.findByText('已更新 1 项（已记审计）');
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/admin/policy', {
      changes: expect.objectContaining({ min_client_version: '0.2.0', remote_risk_action: 'alert' }),
    });
  });

  it('cuts an audit detail to 120 characters', async () => {
    serve({
      'GET /api/admin/devices': () => ({ ok: true, data: [] }),
      'GET /api/admin/audit?limit=200': () => ({ ok: true, data: [{ id: 1, ts: 1_700_000_000_000, action: 'device.revoke', target: 'd1', detail: 'y'.repeat(300) }] }),
    });
    renderPage(<AdminPage />);
    fireEvent.click(screen.getByText('审计日志'));
    await screen.findByText('device.revoke');
    expect(screen.getByText('y'.repeat(120))).toBeTruthy();
  });
});
