import { describe, expect, it } from 'vitest';
import { changedKeys, changesOf, effectiveEntries, numberShown, numberWritten, switchWritten } from './logic';

const saved = { collect_enabled: '1', collect_gads_max: '200', collect_time: '06:00', archive_region: 'ap-hongkong' };

describe('changed keys', () => {
  it.each([
    ['nothing edited', {}, []],
    ['a typed number travels as text', { collect_gads_max: numberWritten(3) }, ['collect_gads_max']],
    ['editing back to the saved value removes the key', { collect_gads_max: numberWritten(200) }, []],
    ['a number saved as number and edited as text is unchanged', { collect_gads_max: '200' }, []],
    ['a switch turned off', { collect_enabled: switchWritten(false) }, ['collect_enabled']],
    ['a cleared number field', { collect_gads_max: numberWritten(null) }, ['collect_gads_max']],
    ['a new key left empty is no change', { archive_bucket: '' }, []],
  ])('%s', (_, edits, want) => {
    expect(changedKeys(saved, { ...saved, ...edits })).toEqual(want);
  });

  it('sends each changed key with its text, a cleared number as ""', () => {
    const edited = { ...saved, collect_gads_max: numberWritten(undefined), collect_time: '07:30', collect_enabled: '1' };
    expect(changesOf(saved, edited)).toEqual({ collect_gads_max: '', collect_time: '07:30' });
  });

  it('compares numbers from the server by their text', () => {
    expect(changedKeys({ retention_raw_days: 7 }, { retention_raw_days: '7' })).toEqual([]);
    expect(changesOf({ retention_raw_days: 7 }, { retention_raw_days: '8' })).toEqual({ retention_raw_days: '8' });
  });
});

describe('number field', () => {
  it.each([
    ['3', 3],
    ['', null],
    [undefined, null],
    ['abc', null],
    [12, 12],
  ])('%s shows %s', (stored, want) => {
    expect(numberShown(stored)).toBe(want);
  });
});

describe('effective entries', () => {
  it('lists only collect_, retention_ and archive_ keys', () => {
    const entries = effectiveEntries({ collect_enabled: '1', idle_lock_sec: '1800', retention_raw_days: 7, archive_bucket: 'b' });
    expect(entries).toEqual([
      ['collect_enabled', '1'],
      ['retention_raw_days', '7'],
      ['archive_bucket', 'b'],
    ]);
  });
});
