// Folder select, new/delete folder, favourites-only switch, export and import.
import { useRef, type ChangeEvent } from 'react';
import { App, Button, Checkbox, Input, Modal, Select, Space, Tooltip } from 'antd';
import { toError } from '../../../api';
import { createFolder, deleteFolder, exportFileName, fetchExport, folderLabel, importFolders, readFileText, saveJsonReported, sendImport } from './api';
import type { FolderState } from './useFolders';

export function FavouritesBar(props: {
  state: FolderState;
  favOnly: boolean;
  onFavOnly: (on: boolean) => void;
  /** The card list must load again (after a folder is deleted). */
  onCardsStale: () => void;
}) {
  const { message } = App.useApp();
  // Dialogs from here pick up the page's locale.
  const [modal, dialogs] = Modal.useModal();
  const { folders, current, setCurrent, reload } = props.state;
  const fileRef = useRef<HTMLInputElement>(null);

  const newFolder = () => {
    let typed = '';
    modal.confirm({
      title: '新建收藏夹',
      icon: null,
      content: <Input placeholder="收藏夹名字，例如「重点跟」" autoFocus onChange={(e) => (typed = e.target.value)} />,
      onOk: () => {
        void (async () => {
          const name = typed.trim();
          if (!name) {
            message.warning('名字不能为空');
            return;
          }
          try {
            const ans = await createFolder(name);
            if (ans.ok) {
              message.success(`已建「${name}」`);
              if (ans.id !== undefined && ans.id !== null) setCurrent(String(ans.id));
              await reload();
            } else {
              message.error(ans.code === 'E_DUP_FOLDER' ? '同名收藏夹已存在' : ans.code || '新建失败');
            }
          } catch (e) {
            message.error(toError(e).message || '新建失败');
          }
        })();
      },
    });
  };

  const removeFolder = () => {
    const folder = folders.find((f) => String(f.id) === current);
    if (!folder) return;
    modal.confirm({
      title: `删除收藏夹「${folder.name}」？`,
      content: '夹里的收藏会一起删掉，卡片本身不受影响。',
      okButtonProps: { danger: true },
      onOk: async () => {
        try {
          const ans = await deleteFolder(folder.id);
          if (ans.ok) {
            message.success('已删除');
            setCurrent('');
            await reload();
            props.onCardsStale();
          } else {
            message.error(ans.code === 'E_LAST_FOLDER' ? '至少要保留一个收藏夹' : ans.code || '删除失败');
          }
        } catch (e) {
          message.error(toError(e).message || '删除失败');
        }
      },
    });
  };

  const exportAll = async () => {
    try {
      const ans = await fetchExport();
      if (!ans.ok) {
        message.error(ans.code || '导出失败');
        return;
      }
      const end = await saveJsonReported(exportFileName(new Date()), ans);
      if (!end) message.success('已导出 JSON');
      else if (end.saved) message.success(`已导出到 ${end.saved}`);
      else if (end.canceled) message.info('已取消导出');
      else message.error(`导出失败：${end.failed ?? '未知错误'}`);
    } catch (e) {
      message.error(toError(e).message || '导出失败');
    }
  };

  const importChosen = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.target;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    try {
      const folders = importFolders(await readFileText(file));
      const ans = await sendImport(folders);
      if (ans.ok) {
        message.success(`导入完成：${ans.addedFolders ?? 0} 个夹，${ans.addedItems ?? 0} 条收藏`);
        await reload();
      } else {
        message.error(ans.code || '导入失败');
      }
    } catch (err) {
      message.error(`导入失败：${toError(err).message}`);
    }
  };

  return (
    <div style={{ border: '1px dashed #d9d9d9', borderRadius: 6, padding: '2px 6px' }}>
      <Space size={4} wrap>
        <Tooltip title="选择当前收藏夹">
          <Select
            size="small"
            aria-label="选择当前收藏夹"
            style={{ minWidth: 130, maxWidth: 260 }}
            value={current === '' ? undefined : current}
            onChange={(v: string) => setCurrent(v)}
            options={folders.map((f) => ({ value: String(f.id), label: folderLabel(f) }))}
          />
        </Tooltip>
        <Button size="small" onClick={newFolder}>
          + 新建收藏夹
        </Button>
        <Button size="small" onClick={removeFolder}>
          删除夹
        </Button>
        <Checkbox checked={props.favOnly} onChange={(e) => props.onFavOnly(e.target.checked)}>
          只看收藏
        </Checkbox>
        <Button size="small" onClick={() => void exportAll()} autoInsertSpace={false}>
          导出
        </Button>
        <Button size="small" onClick={() => fileRef.current?.click()} autoInsertSpace={false}>
          导入
        </Button>
        {dialogs}
        <input ref={fileRef} type="file" accept=".json,application/json" data-testid="fav-import" style={{ display: 'none' }} onChange={(e) => void importChosen(e)} />
      </Space>
    </div>
  );
}
