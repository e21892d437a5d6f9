import { useCallback, useEffect, useState } from 'react';
import type { MessageInstance } from 'antd/es/message/interface';
import { apiRequest } from '../../api';
import { useLatest, useMounted } from '../common/hooks';

export type TabProps = { toast: MessageInstance };

/** Loads a list once on mount; refusals toast their code, failures keep the rows. */
export function useList<T>(path: string, toast: MessageInstance) {
  const [rows, setRows] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  const alive = useMounted();
  const toastRef = useLatest(toast);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      const ans = await apiRequest('GET', path);
      if (!alive.current) return;
      if (ans.ok === true) setRows(Array.isArray(ans.data) ? ans.data : []);
      else if (ans.code) toastRef.current.error(String(ans.code));
    } catch {
      // the table keeps its rows
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [path]);
  useEffect(() => {
    void load();
  }, [load]);
  return { rows, loading, load, alive };
}
