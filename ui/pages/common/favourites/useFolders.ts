// Folder list and current folder of the favourites bar.
import { useEffect, useMemo, useState } from 'react';
import { useLoad } from '../useLoad';
import { FOLDERS_PATH, nextCurrentFolder, onFavouritesChanged, type Folder } from './api';

export type FolderState = {
  folders: Folder[];
  current: string;
  setCurrent: (id: string) => void;
  reload: () => Promise<void>;
};

export function useFolders(): FolderState {
  const [folders, setFolders] = useState<Folder[]>([]);
  const [current, setCurrent] = useState('');

  // Failures are ignored: the bar keeps the previous list.
  const { reload } = useLoad(async (get) => {
    const ans = await get(FOLDERS_PATH);
    if (!ans.ok) return;
    const list: Folder[] = Array.isArray(ans.folders) ? ans.folders : [];
    setFolders(list);
    setCurrent((cur) => nextCurrentFolder(list, cur));
  }, []);
  // A star toggled on a card changes a folder's count.
  useEffect(() => onFavouritesChanged(() => void reload()), [reload]);

  return useMemo(() => ({ folders, current, setCurrent, reload }), [folders, current, reload]);
}
