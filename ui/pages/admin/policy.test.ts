import { describe, expect, it } from 'vitest';
import { appliedCount, deviceActions, deviceStatusColor, policyChanges, policyFormValues, refusalText } from './policy';

describe('policy form values sent', () => {
  it('leaves an unfilled min_client_version out and always sends the switch', () => {
    const values = policyFormValues({
      max_devices_per_user: '2',
      session_ttl_sec: 28800,
      watermark_opacity: '0.08',
      remote_risk_action: 'lock',
      watermark_text: '{name} {code}',
      export_enabled: '0',
      idle_lock_sec: '1800',
    });
    const changes = policyChanges(values);
    expect(changes).toEqual({
      max_devices_per_user: '2',
      session_ttl_sec: '28800',
      watermark_opacity: '0.08',
      remote_risk_action: 'lock',
      watermark_text: '{name} {code}',
      export_enabled: '0',
    });
    expect('min_client_version' in changes).toBe(false);
  });

  it.each([
    ['on', true, '1'],
    ['off', false, '0'],
    ['never touched', undefined, '0'],
    ['stored text "1"', '1', '1'],
    ['stored text "0"', '0', '0'],
  ])('switch %s is sent as %s', (_, v, want) => {
    expect(policyChanges({ export_enabled: v }).export_enabled).toBe(want);
  });

  it('reads the stored switch text and numbers', () => {
    expect(policyFormValues({ export_enabled: '1', page_size_cap: '50' })).toEqual({ export_enabled: true, page_size_cap: 50 });
    expect(policyFormValues({ export_enabled: 1 }).export_enabled).toBe(true);
    expect(policyFormValues(null)).toEqual({ export_enabled: false });
  });

  it('sends a field typed and cleared again as the empty text, null not at all', () => {
    expect(policyChanges({ min_client_version: '', page_size_cap: null, export_enabled: true })).toEqual({
      min_client_version: '',
      export_enabled: '1',
    });
  });
});

describe('device rows', () => {
  it.each([
    ['pending', ['approve', 'revoke'], 'processing'],
    ['approved', ['revoke'], 'success'],
    ['revoked', ['restore'], 'error'],
    ['odd', ['revoke'], 'default'],
  ])('%s', (status, actions, color) => {
    expect(deviceActions(status)).toEqual(actions);
    expect(deviceStatusColor(status)).toBe(color);
  });

  it.each([
    [{ code: 'E_NOT_ADMIN', hint: '需要管理员' }, 'E_NOT_ADMIN · 需要管理员'],
    [{ code: 'E_NOT_ADMIN' }, 'E_NOT_ADMIN'],
    [{}, '失败'],
  ])('refusal %j', (ans, want) => {
    expect(refusalText(ans, '失败')).toBe(want);
  });
});

describe('appliedCount', () => {
  it.each([
    [{ a: '1', b: '2' }, 2],
    [undefined, 0],
    [{}, 0],
  ])('%j → %i', (applied, n) => {
    expect(appliedCount(applied)).toBe(n);
  });
});
