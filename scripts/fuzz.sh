#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each one for a
# bounded time: first over its kept regression inputs, then fuzzing from the
# committed seed corpus. Targets run side by side, as many at a time as there
# are cores. Prints executions and findings per target; fails on any finding.
#   FUZZ_SECONDS  seconds per target (default 30; 20 on two cores or fewer)
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_TARGETS  space-separated subset (default: all)
#   FUZZ_JOBS     targets at a time (default: the number of cores)
#   JOBS          build jobs (default: the number of cores)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
SLOTS=${FUZZ_JOBS:-$(nproc)}
# On two cores the targets take turns: 20 s each keeps the tier's share of a CI run in bounds.
if [ "$SLOTS" -le 2 ]; then SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}; else SECONDS_PER_TARGET=${FUZZ_SECONDS:-30}; fi
ALL=(base64 pem key_file output_reader guard_names bridge_args asset_path js_string bridge_frame)
read -r -a TARGETS <<<"${FUZZ_TARGETS:-${ALL[*]}}"

CXX_FUZZ=""
for v in 19 18 17 16; do
  if command -v "clang++-$v" >/dev/null; then CXX_FUZZ=clang++-$v; CC_FUZZ=clang-$v; break; fi
done
[ -n "$CXX_FUZZ" ] || { echo "fuzz: clang 16 or later missing (scripts/install-deps.sh installs clang-16)"; exit 1; }
LLVM_BIN=$(dirname "$(readlink -f "$(command -v "$CXX_FUZZ")")")
export ASAN_SYMBOLIZER_PATH=$LLVM_BIN/llvm-symbolizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B "$BUILD" -DCMAKE_C_COMPILER="$CC_FUZZ" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_FUZZ=ON -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log"; exit 1; }
if ! cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target fuzz_targets >"$BUILD/fuzz-build.log" 2>&1; then
  tail -40 "$BUILD/fuzz-build.log"
  echo "fuzz: the targets do not build"
  exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantor-fuzz.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
OUT=${FUZZ_ARTIFACTS:-$ROOT/artifacts/fuzz}
mkdir -p "$OUT"

run_target() {
  local t=$1 exe="$BUILD/fuzz/fuzz_$t" log="$WORK/$t.log"
  local reg="$ROOT/fuzz/regressions/$t" dict="$ROOT/fuzz/dicts/$t.dict"
  : >"$log"
  # Kept inputs that once failed must pass before new ones are looked for.
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg")" ]; then
    "$exe" "$reg"/* >>"$log" 2>&1 || { echo "regression" >"$WORK/$t.status"; return; }
  fi
  mkdir -p "$WORK/corpus-$t"
  local extra=()
  [ -f "$dict" ] && extra+=(-dict="$dict")
  "$exe" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/$t-" "${extra[@]}" "$WORK/corpus-$t" "$ROOT/fuzz/corpus/$t" >>"$log" 2>&1
  echo $? >"$WORK/$t.status"
}

echo "fuzz: ${#TARGETS[@]} targets, ${SECONDS_PER_TARGET}s each, $SLOTS at a time ($CXX_FUZZ)"
running=0
for t in "${TARGETS[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$SLOTS" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
printf '%-14s %12s %10s %8s  %s\n' target executions exec/s corpus result
for t in "${TARGETS[@]}"; do
  log="$WORK/$t.log"
  status=$(cat "$WORK/$t.status" 2>/dev/null || echo missing)
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | awk '{print $2}')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | awk '{print $2}')
  units=$(find "$WORK/corpus-$t" "$ROOT/fuzz/corpus/$t" -type f 2>/dev/null | wc -l)
  if [ "$status" = 0 ]; then result=ok; else result="FAILED ($status)"; failed=1; fi
  printf '%-14s %12s %10s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$units" "$result"
  if [ "$status" != 0 ]; then
    grep -E 'ERROR|invariant broken|runtime error|SUMMARY|Test unit written' "$log" | head -20 | sed "s/^/  $t: /"
  fi
done
[ $failed = 0 ] && echo "fuzz: no findings" || echo "fuzz: findings above (inputs in $OUT); keep each fixed one under fuzz/regressions/<target>/"
exit $failed
