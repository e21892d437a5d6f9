import { afterEach, describe, expect, test, vi } from 'vitest';
import { DOWNLOAD_EVENT, exportFileName, folderLabel, importFolders, nextCurrentFolder, saveJsonReported } from './api';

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

describe('export download', () => {
  afterEach(() => vi.unstubAllGlobals());
  const downloads: string[] = [];
  function page(bridge: object | undefined) {
    downloads.length = 0;
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:x', revokeObjectURL: () => {} }));
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push(this.download);
    });
    if (bridge) vi.stubGlobal('__VANTOR__', bridge);
  }

  test.each([
    { what: 'saved where the user chose', end: { saved: '/home/u/下载/f.json' } },
    { what: 'cancelled in the dialog', end: { canceled: true } },
    { what: 'failed', end: { failed: 'disk full' } },
  ])('the shell reports the download: $what', async ({ end }) => {
    let handler: ((p: unknown) => void) | null = null;
    let stopped = false;
    page({
      invoke: async () => null,
      reportsDownloads: true,
      listen: (event: string, h: (p: unknown) => void) => {
        expect(event).toBe(DOWNLOAD_EVENT);
        handler = h;
        return () => (stopped = true);
      },
    });
    const done = saveJsonReported('vantor-favorites-2025-01-01.json', { ok: true });
    // Listening before the download starts, so that no report is missed.
    expect(downloads).toEqual(['vantor-favorites-2025-01-01.json']);
    handler!(end);
    await expect(done).resolves.toEqual(end);
    expect(stopped).toBe(true);
  });

  test.each([
    { what: 'browser mode', bridge: undefined },
    { what: 'a shell whose engine tells the user itself', bridge: { invoke: async () => null, listen: () => () => {} } },
  ])('nobody reports the download in $what', async ({ bridge }) => {
    page(bridge);
    await expect(saveJsonReported('f.json', {})).resolves.toBeNull();
    expect(downloads).toEqual(['f.json']);
  });
});
