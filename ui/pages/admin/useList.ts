import { useState } from 'react';
import type { MessageInstance } from 'antd/es/message/interface';
import { useLatest, useMounted } from '../common/hooks';
import { useLoad } from '../common/useLoad';

export type TabProps = { toast: MessageInstance };

/** Loads a list once on mount; refusals toast their code, failures keep the rows. */
export function useList<T>(path: string, toast: MessageInstance) {
  const [rows, setRows] = useState<T[]>([]);
  const alive = useMounted();
  const toastRef = useLatest(toast);
  const { loading, reload: load } = useLoad(
    async (get) => {
      const ans = await get(path);
      if (ans.ok === true) setRows(Array.isArray(ans.data) ? ans.data : []);
      else if (ans.code) toastRef.current.error(String(ans.code));
    },
    [path],
  );
  return { rows, loading, load, alive };
}
