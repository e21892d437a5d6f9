import { describe, expect, it } from 'vitest';
import { problemOf, shown, tpmText } from './logic';

describe('overview rules', () => {
  it.each([
    [{ code: 'E_NOT_ADMIN' }, '/api/me → E_NOT_ADMIN'],
    [{}, '/api/me → unknown'],
  ])('problem %j', (ans, want) => {
    expect(problemOf('/api/me', ans)).toBe(want);
  });

  it.each([
    ['before an answer', null, '-'],
    ['tpm backed', { device: { tpmBacked: true } }, '是'],
    ['answer without the flag', { device: {} }, '否'],
    ['answer without a device', {}, '否'],
  ])('TPM %s', (_, me, want) => {
    expect(tpmText(me)).toBe(want);
  });

  it.each([
    [undefined, '-'],
    [0, 0],
    [42, 42],
    ['OP-001', 'OP-001'],
  ])('shown %s', (v, want) => {
    expect(shown(v)).toBe(want);
  });
});
