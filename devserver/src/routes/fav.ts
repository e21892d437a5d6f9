import type { FastifyInstance } from 'fastify';
import type { AppContext } from '../context.ts';
import { authOf } from '../auth.ts';
import { audit } from '../db.ts';
import { ApiError } from '../envelope.ts';
import { readPolicy } from '../policy.ts';

export const DEFAULT_FOLDER = '默认收藏夹';
const MAX_NAME = 40;
const MAX_IMPORT_FOLDERS = 500;
const MAX_IMPORT_ITEMS = 20_000;

const TARGET_TABLE: Record<string, [string, string]> = {
  gads: ['gads_cards', 'gk'],
  adheart: ['adheart_products', 'product_key'],
};

interface Folder { id: number; name: string; cnt: number }

export function favRoutes(api: FastifyInstance, ctx: AppContext): void {
  const { db, config } = ctx;

  /** Every employee has at least one folder; the first is where the star puts things. */
  const ensureFolder = (employee: string): number => {
    const first = db.prepare('SELECT id FROM fav_folders WHERE employee_code = ? ORDER BY id LIMIT 1').get(employee) as { id: number } | undefined;
    if (first) return first.id;
    return Number(db.prepare('INSERT INTO fav_folders (employee_code, name, created_at) VALUES (?, ?, ?)').run(employee, DEFAULT_FOLDER, config.now()).lastInsertRowid);
  };

  const folders = (employee: string): Folder[] => {
    ensureFolder(employee);
    return db.prepare(`SELECT f.id, f.name, (SELECT COUNT(*) FROM fav_items i WHERE i.folder_id = f.id) AS cnt
      FROM fav_folders f WHERE f.employee_code = ? ORDER BY f.id`).all(employee) as Folder[];
  };

  const targetExists = (type: string, id: string): boolean => {
    const [table, col] = TARGET_TABLE[type];
    return db.prepare(`SELECT 1 FROM ${table} WHERE ${col} = ?`).get(id) !== undefined;
  };

  const cleanFolderName = (raw: unknown): string => {
    const name = typeof raw === 'string' ? raw.replace(/[\u0000-\u001f\u007f]/g, '').trim() : '';
    if (!name) throw new ApiError(400, 'E_BAD_NAME', '名字不能为空');
    if (name.length > MAX_NAME) throw new ApiError(400, 'E_BAD_NAME', `名字最长 ${MAX_NAME} 个字`);
    return name;
  };

  api.post('/api/favorites/toggle', {
    schema: {
      body: {
        type: 'object', required: ['targetType', 'targetId'],
        properties: { targetType: { type: 'string' }, targetId: { type: 'string', minLength: 1, maxLength: 200 } },
      },
    },
  }, async (req) => {
    const { employee } = authOf(req);
    const { targetType, targetId } = req.body as { targetType: string; targetId: string };
    if (!(targetType in TARGET_TABLE)) throw new ApiError(400, 'E_BAD_TARGET', 'targetType 只能是 gads 或 adheart');
    if (!targetExists(targetType, targetId)) throw new ApiError(404, 'E_NO_TARGET', '没有这条素材');
    return db.transaction(() => {
      const removed = db.prepare(`DELETE FROM fav_items WHERE target_type = ? AND target_id = ?
        AND folder_id IN (SELECT id FROM fav_folders WHERE employee_code = ?)`).run(targetType, targetId, employee.code);
      if (removed.changes > 0) return { ok: true, fav: false };
      const folderId = ensureFolder(employee.code);
      db.prepare('INSERT INTO fav_items (folder_id, target_type, target_id, created_at) VALUES (?, ?, ?, ?)').run(folderId, targetType, targetId, config.now());
      return { ok: true, fav: true, folderId };
    })();
  });

  api.get('/api/fav/folders', async (req) => ({ ok: true, folders: folders(authOf(req).employee.code) }));

  api.post('/api/fav/folders', { schema: { body: { type: 'object', properties: { name: {} } } } }, async (req) => {
    const { employee } = authOf(req);
    const name = cleanFolderName((req.body as { name?: unknown } | undefined)?.name);
    ensureFolder(employee.code);
    const dup = db.prepare('SELECT 1 FROM fav_folders WHERE employee_code = ? AND name = ?').get(employee.code, name);
    if (dup) throw new ApiError(409, 'E_DUP_FOLDER', '同名收藏夹已存在');
    const id = Number(db.prepare('INSERT INTO fav_folders (employee_code, name, created_at) VALUES (?, ?, ?)').run(employee.code, name, config.now()).lastInsertRowid);
    return { ok: true, id, name };
  });

  api.delete('/api/fav/folders/:id', async (req) => {
    const { employee } = authOf(req);
    const id = Number((req.params as { id: string }).id);
    return db.transaction(() => {
      const own = db.prepare('SELECT id FROM fav_folders WHERE employee_code = ?').all(employee.code) as { id: number }[];
      if (!Number.isInteger(id) || !own.some((f) => f.id === id)) throw new ApiError(404, 'E_NO_FOLDER', '没有这个收藏夹');
      if (own.length <= 1) throw new ApiError(409, 'E_LAST_FOLDER', '至少要保留一个收藏夹');
      db.prepare('DELETE FROM fav_items WHERE folder_id = ?').run(id);
      db.prepare('DELETE FROM fav_folders WHERE id = ?').run(id);
      return { ok: true };
    })();
  });

  api.get('/api/fav/export', async (req) => {
    const { employee } = authOf(req);
    if (readPolicy(db).export_enabled === '0') throw new ApiError(403, 'E_EXPORT_DISABLED', '管理员已关闭导出');
    const items = db.prepare('SELECT target_type, target_id, created_at FROM fav_items WHERE folder_id = ? ORDER BY created_at, target_id');
    const now = config.now();
    const out = folders(employee.code).map((f) => ({
      name: f.name,
      items: (items.all(f.id) as { target_type: string; target_id: string; created_at: number }[])
        .map((i) => ({ targetType: i.target_type, targetId: i.target_id, createdAt: i.created_at })),
    }));
    audit(db, now, employee.code, 'fav.export', employee.code, `${out.length} 个夹，${out.reduce((n, f) => n + f.items.length, 0)} 条收藏`);
    return { ok: true, version: 1, exportedAt: now, employeeCode: employee.code, folders: out };
  });

  api.post('/api/fav/import', { schema: { body: { type: 'object', required: ['folders'], properties: { folders: { type: 'array' } } } } }, async (req) => {
    const { employee } = authOf(req);
    const incoming = (req.body as { folders: unknown[] }).folders;
    if (incoming.length > MAX_IMPORT_FOLDERS) throw new ApiError(413, 'E_TOO_LARGE', `最多导入 ${MAX_IMPORT_FOLDERS} 个夹`);
    const itemTotal = incoming.reduce<number>((n, f) => n + (Array.isArray((f as { items?: unknown })?.items) ? (f as { items: unknown[] }).items.length : 0), 0);
    if (itemTotal > MAX_IMPORT_ITEMS) throw new ApiError(413, 'E_TOO_LARGE', `最多导入 ${MAX_IMPORT_ITEMS} 条收藏`);
    const now = config.now();
    const result = db.transaction(() => {
      let addedFolders = 0;
      let addedItems = 0;
      let skippedItems = 0;
      ensureFolder(employee.code);
      const find = db.prepare('SELECT id FROM fav_folders WHERE employee_code = ? AND name = ?');
      const create = db.prepare('INSERT INTO fav_folders (employee_code, name, created_at) VALUES (?, ?, ?)');
      const put = db.prepare('INSERT OR IGNORE INTO fav_items (folder_id, target_type, target_id, created_at) VALUES (?, ?, ?, ?)');
      for (const entry of incoming) {
        const f = entry as { name?: unknown; items?: unknown };
        let name: string;
        try {
          name = cleanFolderName(f?.name);
        } catch {
          skippedItems += Array.isArray(f?.items) ? f.items.length : 0;
          continue;
        }
        let folder = find.get(employee.code, name) as { id: number } | undefined;
        if (!folder) {
          folder = { id: Number(create.run(employee.code, name, now).lastInsertRowid) };
          addedFolders++;
        }
        for (const raw of Array.isArray(f.items) ? f.items : []) {
          const it = raw as { targetType?: unknown; targetId?: unknown; createdAt?: unknown };
          const type = typeof it?.targetType === 'string' ? it.targetType : '';
          const id = typeof it?.targetId === 'string' || typeof it?.targetId === 'number' ? String(it.targetId) : '';
          if (!(type in TARGET_TABLE) || !id || !targetExists(type, id)) {
            skippedItems++;
            continue;
          }
          const created = typeof it.createdAt === 'number' && Number.isFinite(it.createdAt) ? it.createdAt : now;
          addedItems += put.run(folder.id, type, id, created).changes;
        }
      }
      return { addedFolders, addedItems, skippedItems };
    })();
    audit(db, now, employee.code, 'fav.import', employee.code, `新增 ${result.addedFolders} 个夹，${result.addedItems} 条收藏，跳过 ${result.skippedItems} 条`);
    return { ok: true, ...result };
  });
}
