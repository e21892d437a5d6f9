#!/usr/bin/env bash
# The sanitizer tier:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan) running
#      every native suite (window suites under a private X server);
#   2. ThreadSanitizer build (build-tsan) running the concurrency tests;
#   3. the libFuzzer targets for a bounded time each (scripts/fuzz.sh).
# Reports from system libraries are suppressed by scripts/sanitizers/*.supp,
# each entry with its reason; nothing of ours is suppressed. GLib's leaks are
# judged after the run instead (leaks-without-our-frames.mjs): a test that
# failed only through leaks with a GLib frame, or made by a library unloaded
# since (a TSS module that failed to connect), and no frame of ours passes.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
ASAN_BUILD=${ASAN_BUILD:-$ROOT/build-asan}
TSAN_BUILD=${TSAN_BUILD:-$ROOT/build-tsan}
SUPP=$ROOT/scripts/sanitizers
failed=()

with_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

step() {
  local name=$1; shift
  local t0=$SECONDS
  echo "--- sanitize: $name"
  if "$@"; then echo "--- sanitize: $name ok ($((SECONDS - t0)) s)"; else echo "--- sanitize: $name FAILED ($((SECONDS - t0)) s)"; failed+=("$name"); fi
}

configure_and_build() {
  local dir=$1; shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do targets+=("$1"); shift; done
  shift
  # -g1: line tables are all a report needs, and the build is a fifth faster.
  # Unity sources: each module's files compiled together, another fifth; the
  # native tree keeps one file at a time, so a missing include still shows there.
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON \
    -DVANTOR_BENCH=OFF "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  local build=(cmake --build "$dir" -j"$JOBS")
  [ ${#targets[@]} -gt 0 ] && build+=(--target "${targets[@]}")
  "${build[@]}" >"$dir/build.log" 2>&1 || { grep -E 'error|Error' "$dir/build.log" | head -40; return 1; }
}

# --- 1. ASan + UBSan over every native suite.
asan_run() {
  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp \
  LSAN_OPTIONS=suppressions=$SUPP/lsan.supp:print_suppressions=0 \
    with_display ctest --test-dir "$ASAN_BUILD" --output-on-failure -j"$JOBS" --timeout 300 && return 0
  node "$SUPP/leaks-without-our-frames.mjs" "$ASAN_BUILD/Testing/Temporary/LastTest.log" "$ROOT"
}

# --- 2. TSan over the tests where threads meet: the identity warm-up against
# identity_ensure, the sidecar registry, the output readers and streaming,
# the event hub, async commands, poisoned locks, concurrent log entries, and
# the fault tests that race signers against key-file replacement, and the TPM
# device key (its watchdog threads, the key kept between signatures, warm-up
# racing identity_ensure and signers against a simulator), and the worker
# pool (the signer thread is a pool of one). The user
# verification suite is left out: its private-bus stand-in runs GLib's own
# worker threads, whose reports are GLib's, not ours.
TSAN_SUITES=(Guarded Thread IdentityCacheFill IdentityConcurrency IdentityCommands Registry Cancel OutputReader
             Streaming EventHub CommandTable ClientLog KeyFileFault WorkerFault TpmDeviceKeyTest TpmIdentity
             WorkerPool)
TSAN_TESTS="^($(IFS='|'; echo "${TSAN_SUITES[*]}"))\\."
# The suites' executables, found by what their sources define, wherever a
# suite's file lives (tests/<module>/ or tests/<module>/linux/).
tsan_targets() {
  local alt
  alt=$(IFS='|'; echo "${TSAN_SUITES[*]}")
  for f in tests/*/*_test.cpp tests/*/linux/*_test.cpp; do
    [ -f "$f" ] || continue
    local mod=${f#tests/}; mod=${mod%%/*}
    [ "$mod" = windows ] && continue
    grep -qE "^TEST(_F)?\\(($alt), " "$f" && echo "${mod}_$(basename "$f" .cpp)"
  done | sort -u
}
tsan_run() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp \
    ctest --test-dir "$TSAN_BUILD" --output-on-failure -j"$JOBS" --timeout 300 -R "$TSAN_TESTS"
}

t_start=$SECONDS
step "asan build" configure_and_build "$ASAN_BUILD" -- -DVANTOR_SANITIZE=ON
[ -d "$ASAN_BUILD/tests" ] && step "asan+ubsan suites" asan_run
mapfile -t tsan_exes < <(tsan_targets)
step "tsan build" configure_and_build "$TSAN_BUILD" "${tsan_exes[@]}" -- -DVANTOR_TSAN=ON
[ -d "$TSAN_BUILD/tests" ] && step "tsan concurrency tests" tsan_run
step "fuzz" bash scripts/fuzz.sh
echo "sanitize tier: $((SECONDS - t_start)) s"

if [ ${#failed[@]} -gt 0 ]; then
  echo "sanitize tier failed: ${failed[*]}"
  exit 1
fi
