// What a page's JavaScript heap still holds, read from a heap snapshot of
// Chromium (DevTools protocol): elements no longer in the document that
// something keeps alive. Counted from the snapshot rather than asked of the
// DOM agent, whose answer registers the nodes with it and so keeps them.
import type { CDPSession, Page } from 'playwright-core';

type Snapshot = {
  snapshot: { meta: { node_fields: string[]; node_types: [string[]] } };
  nodes: number[];
  strings: string[];
};

export type HeapReader = {
  /** Detached elements after a full collection, by tag and first class (`img`, `div.vc-card`). */
  detachedElements(): Promise<Record<string, number>>;
  close(): Promise<void>;
};

export async function heapReader(page: Page): Promise<HeapReader> {
  const cdp: CDPSession = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  return {
    async detachedElements() {
      await cdp.send('HeapProfiler.collectGarbage');
      const chunks: string[] = [];
      const take = (e: { chunk: string }) => chunks.push(e.chunk);
      cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
      try {
        await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      } finally {
        cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
      }
      return detachedIn(JSON.parse(chunks.join('')) as Snapshot);
    },
    async close() {
      await cdp.detach().catch(() => {});
    },
  };
}

function detachedIn(s: Snapshot): Record<string, number> {
  const fields = s.snapshot.meta.node_fields;
  const width = fields.length;
  const [type, name, detachedness] = ['type', 'name', 'detachedness'].map((f) => fields.indexOf(f));
  if (detachedness < 0) throw new Error('this Chromium marks no detached nodes in its heap snapshots');
  const native = s.snapshot.meta.node_types[0].indexOf('native');
  const out: Record<string, number> = {};
  for (let i = 0; i < s.nodes.length; i += width) {
    // detachedness: 0 unknown, 1 attached, 2 detached
    if (s.nodes[i + detachedness] !== 2 || s.nodes[i + type] !== native) continue;
    // Elements are named by their opening tag: <div data-card="…" class="vc-card">
    const open = s.strings[s.nodes[i + name]].match(/^<([\w-]+)(?:[^>]*?\sclass="([^"\s]+))?/);
    if (!open) continue;
    const key = open[2] ? `${open[1]}.${open[2]}` : open[1];
    out[key] = (out[key] ?? 0) + 1;
  }
  return out;
}
