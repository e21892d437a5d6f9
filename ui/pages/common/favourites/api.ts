// Favourite toggles, folders, export and import against the API server.
import { apiRequest, type ApiAnswer } from '../../../api';
import { findBridge } from '../../../device/bridge';
import { utcDay } from '../dates';

export type TargetType = 'gads' | 'adheart';
export type Folder = { id: string | number; name: string; cnt?: number };

export const toggleFavorite = (targetType: TargetType, targetId: string): Promise<ApiAnswer> =>
  apiRequest('POST', '/api/favorites/toggle', { targetType, targetId });

export const FOLDERS_PATH = '/api/fav/folders';

// A favourite was added or removed somewhere on the page: the folder counts
// shown elsewhere are out of date.
const changeListeners = new Set<() => void>();
export function onFavouritesChanged(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}
export function favouritesChanged(): void {
  for (const l of Array.from(changeListeners)) l();
}

export const createFolder = (name: string): Promise<ApiAnswer> => apiRequest('POST', '/api/fav/folders', { name });

export const deleteFolder = (id: string | number): Promise<ApiAnswer> =>
  apiRequest('DELETE', '/api/fav/folders/' + encodeURIComponent(String(id)));

export const fetchExport = (): Promise<ApiAnswer> => apiRequest('GET', '/api/fav/export');

export const sendImport = (folders: unknown[]): Promise<ApiAnswer> => apiRequest('POST', '/api/fav/import', { folders });

// The current folder survives a reload only while it still exists.
export function nextCurrentFolder(folders: Folder[], current: string): string {
  if (current !== '' && folders.some((f) => String(f.id) === current)) return current;
  return folders.length > 0 ? String(folders[0].id) : '';
}

// The file name carries the UTC date, whatever the local time zone.
export const exportFileName = (now: Date): string => `vantor-favorites-${utcDay(now)}.json`;

export function importFolders(fileText: string): unknown[] {
  const parsed = JSON.parse(fileText) as { folders?: unknown } | null;
  const folders = parsed && typeof parsed === 'object' ? parsed.folders : undefined;
  return Array.isArray(folders) ? folders : [];
}

// How a download ended, where the desktop shell on Linux says so (it asks
// where to save with the system's dialog).
export const DOWNLOAD_EVENT = 'vantor://download';
export type DownloadEnd = { saved?: string; canceled?: boolean; failed?: string };

/** Saves the JSON as a download; resolves with how it ended, or null where nobody tells (the engine shows it). */
export function saveJsonReported(name: string, value: unknown): Promise<DownloadEnd | null> {
  const bridge = findBridge();
  if (!bridge || bridge.reportsDownloads !== true || typeof bridge.listen !== 'function') {
    saveJsonDownload(name, value);
    return Promise.resolve(null);
  }
  const listen = bridge.listen.bind(bridge);
  return new Promise((resolve) => {
    const stop = listen(DOWNLOAD_EVENT, (payload) => {
      stop();
      resolve(payload && typeof payload === 'object' ? (payload as DownloadEnd) : { failed: String(payload) });
    });
    saveJsonDownload(name, value);
  });
}

export function saveJsonDownload(name: string, value: unknown): void {
  const blob = new Blob([JSON.stringify(value, null, 2)], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Blob.text where the page has it, FileReader elsewhere.
export function readFileText(file: Blob): Promise<string> {
  if (typeof file.text === 'function') return file.text();
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result ?? ''));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsText(file);
  });
}

export const folderLabel = (f: Folder): string => `${f.name}（${f.cnt ?? 0}）`;
