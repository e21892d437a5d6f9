// Build step (vite.config.ts): folds a chunk that the entry loads with import()
// back into the entry, as a function that evaluates it on first use. The page
// keeps its files, and the engine only pre-parses the folded code at start and
// runs none of it until it is asked for. Works on the bundler's minified ES
// output: static imports are `import{a as b,c}from"./file.js";`, each chunk
// ends in one `export{…};`.

export type OutputChunk = {
  fileName: string;
  code: string;
  isEntry: boolean;
  facadeModuleId: string | null;
  imports: string[];
};

const IMPORT_FROM = /import\{([^}]*)\}from"\.\/([^"]+)";/g;
const BARE_IMPORT = /import"\.\/[^"]+";/;
const EXPORT_LIST = /export\{([^}]*)\};?\s*$/;
const baseName = (f: string) => f.slice(f.lastIndexOf('/') + 1);

// `a as b,c` → [["a", "b"], ["c", "c"]]
function specifiers(list: string): [string, string][] {
  return list
    .split(',')
    .map((x) => x.trim())
    .filter(Boolean)
    .map((x) => {
      const [from, to = from] = x.split(/\s+as\s+/);
      return [from, to];
    });
}

// The chunk's exports as an object literal, written where its locals are in scope.
function exportObject(c: OutputChunk): string {
  const m = EXPORT_LIST.exec(c.code);
  const names = m ? specifiers(m[1]) : [];
  return `{${names.map(([local, name]) => `${JSON.stringify(name)}:${local}`).join(',')}}`;
}

// The import statement as a destructuring of an object holding the other chunk's exports.
const destructure = (list: string, source: string) =>
  `const{${specifiers(list)
    .map(([from, to]) => `${JSON.stringify(from)}:${to}`)
    .join(',')}}=${source};`;

// Folds the chunk whose facade module ends in `lazyModule` into the entry; the
// chunks that only those two share (the bundler's runtime helpers) go in too.
// Returns the file names that are no longer needed. Throws where the output is
// not of the expected shape, so that a bundler change fails the build instead
// of the page.
export function foldChunk(chunks: OutputChunk[], lazyModule: string): string[] {
  const entry = chunks.find((c) => c.isEntry);
  const lazy = chunks.find((c) => !c.isEntry && c.facadeModuleId?.endsWith(lazyModule));
  if (!entry || !lazy) throw new Error(`fold: no entry chunk or no chunk for ${lazyModule}`);
  const shared = chunks.filter((c) => c !== entry && c !== lazy && entry.imports.includes(c.fileName) && c.imports.length === 0);
  const folded = [lazy, ...shared];
  for (const c of chunks) {
    if (folded.includes(c) || c === entry) continue;
    for (const f of folded) if (c.imports.includes(f.fileName)) throw new Error(`fold: ${c.fileName} imports ${f.fileName}`);
  }
  if ([entry, ...folded].some((c) => BARE_IMPORT.test(c.code))) throw new Error('fold: a chunk has an import without bindings');

  const holders = new Map<string, string>();
  let code = entry.code;
  const prelude: string[] = [];
  shared.forEach((c, i) => {
    const holder = `__vantor_shared${i}`;
    holders.set(baseName(c.fileName), holder);
    prelude.push(`const ${holder}=(()=>{${c.code.replace(EXPORT_LIST, '')}\nreturn ${exportObject(c)}})();`);
  });
  code = code.replace(IMPORT_FROM, (whole, list: string, file: string) => {
    const holder = holders.get(file);
    return holder ? destructure(list, holder) : whole;
  });

  const lazyBody = lazy.code.replace(IMPORT_FROM, (_whole, list: string, file: string) => {
    const source = file === baseName(entry.fileName) ? '__vantor_entry()' : holders.get(file);
    if (!source) throw new Error(`fold: ${lazy.fileName} imports ${file}`);
    return destructure(list, source);
  });

  const importCall = new RegExp(`import\\((["\`])\\./${baseName(lazy.fileName).replace(/[.$]/g, '\\$&')}\\1\\)`, 'g');
  if (!importCall.test(code)) throw new Error(`fold: the entry never imports ${lazy.fileName}`);
  code = code.replace(importCall, 'Promise.resolve().then(__vantor_lazy)');

  // Evaluated once, like a module: a failure is kept and thrown again.
  const epilogue =
    `function __vantor_entry(){return ${exportObject(entry)}}\n` +
    `var __vantor_lazyState;\n` +
    `function __vantor_lazy(){if(!__vantor_lazyState){try{__vantor_lazyState={value:(()=>{${lazyBody.replace(EXPORT_LIST, '')}\nreturn ${exportObject(lazy)}})()}}catch(error){__vantor_lazyState={error}}}` +
    `if("error"in __vantor_lazyState)throw __vantor_lazyState.error;return __vantor_lazyState.value}\n`;
  const tail = EXPORT_LIST.exec(code);
  code = tail ? code.slice(0, tail.index) + epilogue + code.slice(tail.index) : `${code}\n${epilogue}`;
  entry.code = [...prelude, code].join('\n');
  return folded.map((c) => c.fileName);
}
