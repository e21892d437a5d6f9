// Folder list and current folder of the favourites bar.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNewest } from '../common/hooks';
import { fetchFolders, nextCurrentFolder, type Folder } from './api';

export type FolderState = {
  folders: Folder[];
  current: string;
  setCurrent: (id: string) => void;
  reload: () => Promise<void>;
};

export function useFolders(): FolderState {
  const [folders, setFolders] = useState<Folder[]>([]);
  const [current, setCurrent] = useState('');

  const newest = useNewest();

  const reload = useCallback(async () => {
    const current = newest();
    try {
      const ans = await fetchFolders();
      if (!current() || !ans.ok) return;
      const list: Folder[] = Array.isArray(ans.folders) ? ans.folders : [];
      setFolders(list);
      setCurrent((cur) => nextCurrentFolder(list, cur));
    } catch {
      // the bar keeps the previous list
    }
  }, [newest]);

  useEffect(() => {
    void reload();
  }, [reload]);

  return useMemo(() => ({ folders, current, setCurrent, reload }), [folders, current, reload]);
}
