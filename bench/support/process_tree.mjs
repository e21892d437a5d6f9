// The program's processes as /proc shows them: the shell and the web view's
// own (web content, network), and each one's proportional share (PSS), which
// counts a shared library once over the tree rather than once per process.
import { closeSync, openSync, readdirSync, readFileSync, readSync, realpathSync } from 'node:fs';

export function processes() {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const status = readFileSync(`/proc/${name}/status`, 'utf8');
      const field = (k) => (status.match(new RegExp(`^${k}:\\s+(\\S+)`, 'm')) ?? [])[1];
      let exe = '';
      try {
        exe = realpathSync(`/proc/${name}/exe`);
      } catch {}
      all.set(Number(name), { pid: Number(name), ppid: Number(field('PPid')), name: field('Name'), exe, rssKb: Number(field('VmRSS') ?? 0), hwmKb: Number(field('VmHWM') ?? 0) });
    } catch {}
  }
  return all;
}

export function pssKb(pid) {
  try {
    return Number((readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m) ?? [])[1] ?? 0);
  } catch {
    return 0;
  }
}

/** `rootPid` and all its descendants. */
export function treeOf(rootPid) {
  const all = processes();
  const out = [];
  const walk = (pid) => {
    if (!all.has(pid)) return;
    out.push(all.get(pid));
    for (const c of all.values()) if (c.ppid === pid) walk(c.pid);
  };
  walk(rootPid);
  return out;
}

/** The value of `name` in the environment process `pid` started with, or undefined. */
export function environOf(pid, name) {
  try {
    const entry = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').find((e) => e.startsWith(name + '='));
    return entry?.slice(name.length + 1);
  } catch {
    return undefined;
  }
}

/** The process tree of the one running copy of `binary` (a real path) that `mine(pid)` accepts. */
export function treeOfBinary(binary, mine = () => true) {
  const top = [...processes().values()].filter((p) => p.exe === binary && mine(p.pid));
  if (top.length !== 1) throw new Error(`expected one ${binary} process, found ${top.length}`);
  return treeOf(top[0].pid);
}

/**
 * Pages this process wrote and shares with no other (private dirty, KiB): what
 * a leak grows. Unlike PSS it does not move when other programs map the same
 * libraries, and unlike clean pages it is not dropped and read back in again.
 */
export function privateKb(pid) {
  try {
    return Number((readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Private_Dirty:\s+(\d+)/m) ?? [])[1] ?? 0);
  } catch {
    return 0;
  }
}

export const pssSum = (tree) => tree.reduce((a, p) => a + pssKb(p.pid), 0);

/**
 * Polls the tree's PSS sum every `stepMs` until `calmReadings` readings in a
 * row are within `within` (a fraction) of the one before, or `maxMs` passes;
 * returns each process's PSS and private memory at the end.
 */
export async function settledPss(read, { stepMs = 500, calmReadings = 3, within = 0.01, maxMs = 20_000 } = {}) {
  let last = pssSum(read());
  const deadline = Date.now() + maxMs;
  for (let calm = 0; calm < calmReadings && Date.now() < deadline; ) {
    await new Promise((r) => setTimeout(r, stepMs));
    const now = pssSum(read());
    calm = Math.abs(now - last) <= last * within ? calm + 1 : 0;
    last = now;
  }
  return read().map((p) => ({ pid: p.pid, name: p.name, pssKb: pssKb(p.pid), privateKb: privateKb(p.pid) }));
}

/**
 * Private dirty KiB of `pid` per kind of mapping: a file by its base name,
 * the kernel's names ([heap], [stack], memfd:…), and anonymous mappings by
 * their permissions and size class (the engine's allocators reserve large
 * regions; the JIT maps executable ones), so that two readings show which
 * kind grew.
 */
export function privateKbByMapping(pid) {
  const out = new Map();
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return out;
  }
  let key = null;
  for (const line of text.split('\n')) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      const size = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024;
      const name = head[4].trim();
      if (name === '') {
        const cls = size >= 1 << 20 ? '>=1G' : size >= 64 << 10 ? '64M-1G' : size >= 1 << 10 ? '1M-64M' : '<1M';
        key = `anon ${head[3]} ${cls}`;
      } else {
        key = name.startsWith('/') && !name.startsWith('/memfd:') ? name.slice(name.lastIndexOf('/') + 1) : name.replace(/ \(deleted\)$/, '');
      }
      continue;
    }
    const m = key && line.match(/^Private_Dirty:\s+(\d+)/);
    if (m) out.set(key, (out.get(key) ?? 0) + Number(m[1]));
  }
  return out;
}

// The tree's resident pages, each counted once however many of its processes
// map it (from the page frames in /proc/PID/pagemap; needs root). PSS also
// divides a shared library among other programs mapping it, so it falls
// whenever another web view runs on the machine; this does not.
export function uniqueKb(pids) {
  const seen = new Set();
  const buf = Buffer.alloc(1 << 20);
  for (const pid of pids) {
    let smaps;
    let fd;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue;
    }
    const ranges = [];
    let range = null;
    for (const line of smaps.split('\n')) {
      const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
      if (head) range = [parseInt(head[1], 16) / 4096, parseInt(head[2], 16) / 4096];
      else if (range && /^Rss:\s+[1-9]/.test(line)) ranges.push(range);
    }
    try {
      for (const [start, end] of ranges) {
        for (let page = start; page < end; ) {
          const n = Math.min(buf.length / 8, end - page);
          const got = readSync(fd, buf, 0, n * 8, page * 8);
          for (let o = 0; o + 8 <= got; o += 8) {
            const high = buf.readUInt32LE(o + 4);
            if (high & 0x80000000) seen.add((high & 0x7fffff) * 4294967296 + buf.readUInt32LE(o));
          }
          if (got === 0) break;
          page += n;
        }
      }
    } finally {
      closeSync(fd);
    }
  }
  return seen.size * 4;
}
