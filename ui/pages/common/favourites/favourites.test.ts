import { afterEach, describe, expect, test, vi } from 'vitest';
import { exportFileName, folderLabel, importFolders, nextCurrentFolder } from './api';

describe('export file name', () => {
  afterEach(() => vi.useRealTimers());
  test.each([
    // 00:30 in UTC+8 is still the previous day in UTC
    ['2024-03-02T00:30:00+08:00', 'vantor-favorites-2024-03-01.json'],
    ['2024-12-31T23:59:59Z', 'vantor-favorites-2024-12-31.json'],
    ['2025-01-01T07:59:00-05:00', 'vantor-favorites-2025-01-01.json'],
  ])('%s → %s', (when, name) => {
    expect(exportFileName(new Date(when))).toBe(name);
  });
});

describe('folders', () => {
  const list = [
    { id: 3, name: 'A', cnt: 2 },
    { id: 'x', name: 'B' },
  ];
  test.each([
    [list, '3', '3'],
    [list, 'x', 'x'],
    [list, '9', '3'],
    [list, '', '3'],
    [[], '3', ''],
  ])('folders %j, current %j → %j', (folders, current, next) => {
    expect(nextCurrentFolder(folders, current)).toBe(next);
  });

  test('label', () => {
    expect(folderLabel(list[0])).toBe('A（2）');
    expect(folderLabel(list[1])).toBe('B（0）');
  });
});

describe('import file', () => {
  test.each([
    ['{"folders":[{"name":"A","items":[]}]}', [{ name: 'A', items: [] }]],
    ['{"ok":true}', []],
    ['{"folders":"nope"}', []],
    ['null', []],
    ['[]', []],
  ])('%s → %j', (text, folders) => {
    expect(importFolders(text)).toEqual(folders);
  });

  test('broken JSON throws', () => {
    expect(() => importFolders('{oops')).toThrow();
  });
});
