// LeakSanitizer suppressions match a report when any frame of its stack
// matches, so one for GLib would also hide a leak of ours whose allocation
// passes through GLib. Instead the GLib leaks are left to fail their test,
// and this reads the failed tests' output (ctest's LastTest.log): a test
// whose only fault is leaks, each with a frame in one of the libraries below
// and no frame of ours (a source file or binary under the repository), is
// let pass and its leaks are listed. So is a leak made by a library that was
// unloaded before the report (every frame past the sanitizer's own is in no
// module): tpm2-tss loads its TCTI modules and closes one that failed to
// connect, and the swtpm module loses its copy of the setting on that path.
// Our code is linked into each program and never unloaded, so none of its
// frames can look like that. Anything else stays a failure.
//   node leaks-without-our-frames.mjs <LastTest.log> <repository root>
import { readFileSync } from 'node:fs';

// Libraries whose own caches show up as leaks in the window tests, with
// stacks that stop inside the library (no frame pointers there).
const LIBRARIES = ['libglib-2.0.so'];

const [logPath, root] = process.argv.slice(2);
const log = readFileSync(logPath, 'utf8');
const ours = (frame) => frame.includes(root.endsWith('/') ? root : root + '/');
const sanitizers = (frame) => frame.includes('/libsanitizer/') || /\blib[atl]san\.so/.test(frame);
const unloaded = (frame) => frame.includes('(<unknown module>)');

// One block per test: "N/M Testing: name" up to its "end time" line.
const tests = [];
for (const block of log.split(/\n(?=\d+\/\d+ Testing: )/)) {
  const name = block.match(/^\d+\/\d+ Testing: (.*)$/m)?.[1];
  if (!name) continue;
  const output = block.split('\nOutput:\n')[1]?.split('\n<end of output>')[0] ?? '';
  tests.push({ name, failed: /\nTest Failed\./.test(block), output, complete: block.includes('<end of output>') });
}

let unexcused = 0;
for (const t of tests.filter((t) => t.failed)) {
  const why = judge(t);
  if (why === null) {
    console.log(`leak check: ${t.name}: only leaks inside ${LIBRARIES.join(', ')} or unloaded libraries, with no frame of ours; passed`);
  } else {
    console.log(`leak check: ${t.name}: failed (${why})`);
    unexcused++;
  }
}
process.exit(unexcused === 0 ? 0 : 1);

// null when the test failed only through leaks that are not ours.
function judge({ output, complete }) {
  if (!complete) return 'output cut short';
  if (!/\[ {2}PASSED {2}\]/.test(output) || /\[ {2}FAILED {2}\]/.test(output)) return 'a test case failed';
  const errors = output.match(/ERROR: \w+Sanitizer: [^\n]*/g) ?? [];
  if (errors.length === 0) return 'not a leak report';
  if (errors.some((e) => !e.startsWith('ERROR: LeakSanitizer: detected memory leaks'))) return 'a sanitizer error';
  if (/runtime error:/.test(output)) return 'undefined behaviour';
  const leaks = output.split(/\n(?=(?:Direct|Indirect) leak of )/).slice(1);
  if (leaks.length === 0) return 'no leak stacks';
  for (const leak of leaks) {
    const frames = leak.split('\n').filter((l) => /^\s+#\d+ /.test(l));
    if (frames.length === 0) return 'a leak without a stack';
    if (frames.some(ours)) return `a leak of ours: ${leak.split('\n')[0]}`;
    const inLibrary = frames.some((f) => LIBRARIES.some((lib) => f.includes(lib)));
    const ownFrames = frames.filter((f) => !sanitizers(f));
    const fromUnloaded = ownFrames.length > 0 && ownFrames.every(unloaded);
    if (!inLibrary && !fromUnloaded) return `a leak outside ${LIBRARIES.join(', ')}`;
  }
  return null;
}
