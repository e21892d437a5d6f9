#!/usr/bin/env bash
# Runs the test tiers; with arguments, only those tiers. Every tier prints its
# runner's own summary; the script fails when any tier fails.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}
failed=()

timings=()
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/vantor-tiers.XXXXXX")
trap 'rm -rf "$LOGS"' EXIT
run_tier() {
  local name=$1; shift
  local t0=$SECONDS
  echo "=== tier: $name ==="
  # Each tier's output is also kept, so that what failed is repeated at the end.
  if "$@" 2>&1 | tee "$LOGS/$name.log"; then echo "=== tier $name: ok ($((SECONDS - t0)) s) ==="; else echo "=== tier $name: FAILED ($((SECONDS - t0)) s) ==="; failed+=("$name"); fi
  timings+=("$name $((SECONDS - t0)) s")
}

# The failures of a failed tier, for the end of the output: the checks that
# said "not ok" with their indented detail, ctest's and vitest's failure
# lines, and the tier's last lines.
failures_of() {
  local log=$LOGS/$1.log
  awk '/^not ok/ {p = 1; print; next} p && /^    / {print; next} {p = 0}' "$log" | head -n 80
  grep -E '\*\*\*Failed|^\[  FAILED  \]|: Failure$|^ (FAIL|×) |^FAIL ' "$log" | head -n 40
  echo "(last lines of the $1 tier)"
  tail -n 15 "$log"
}

# Window tests need a display; give them a private X server.
with_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

tier_native() {
  with_display ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" --timeout 300
}

tier_ui() {
  # The floors of ui/ run one way (eslint.config.js) before the suites run.
  npx eslint ui || return 1
  node scripts/import-graph.mjs >/dev/null || { node scripts/import-graph.mjs; return 1; }
  npx vitest run
}

tier_server() {
  [ -f devserver/package.json ] || return 0
  (cd devserver && npm test)
}

tier_e2e() {
  [ -x scripts/e2e.sh ] || return 0
  bash scripts/e2e.sh
}

tier_window() {
  [ -x scripts/e2e-window.sh ] || return 0
  bash scripts/e2e-window.sh
}

tier_wine() {
  [ -x scripts/wine-tests.sh ] || return 0
  bash scripts/wine-tests.sh
}

tier_package() {
  # The MSI needs the Windows program. Where the wine tier left its tree, the
  # libraries are built already: build the program there instead of
  # reconfiguring a second time (on 2 cores a whole cross build).
  if grep -q '^windows:' Makefile; then
    if [ -f build-win/CMakeCache.txt ]; then
      cmake --build build-win -j"$JOBS" --target vantor >build-win/package-build.log 2>&1 || { tail -40 build-win/package-build.log; return 1; }
    else
      make -s windows JOBS="$JOBS" || return 1
    fi
  fi
  bash scripts/package-tests.sh
}

tier_sanitize() {
  [ -x scripts/sanitize-tests.sh ] || return 0
  bash scripts/sanitize-tests.sh
}

tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native ui server e2e window wine package sanitize)
for t in "${tiers[@]}"; do run_tier "$t" "tier_$t"; done

echo "tier times: $(IFS=,; echo "${timings[*]}" | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do echo "--- what failed in the $t tier"; failures_of "$t"; done
  echo "failed tiers: ${failed[*]}"
  exit 1
fi
echo "all tiers passed"
