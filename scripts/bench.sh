#!/usr/bin/env bash
# Runs every benchmark and prints its figures (`make bench`). Native ones come
# from $BUILD/bench; window ones get a private X server. With arguments, only
# the benchmarks whose name contains one of them.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FILTERS=("$@")
want() { [ ${#FILTERS[@]} -eq 0 ] && return 0; for w in "${FILTERS[@]}"; do [[ $1 == *"$w"* ]] && return 0; done; return 1; }
display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi; }

for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  want "$name" || continue
  echo "=== $name ==="
  case "$name" in
    bench_webview_*|bench_shell_*) display "$b" ;;
    *) "$b" ;;
  esac
done
for b in bench/*.mjs; do
  name=$(basename "$b" .mjs)
  want "$name" || continue
  echo "=== $name ==="
  node "$b"
done
if want devserver; then
  echo "=== devserver lists ==="
  (cd devserver && npm run --silent bench)
fi
