#!/usr/bin/env bash
# Starts the demo API server and the client: the desktop window when there is
# a display, else browser mode at the server's address. Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ -f devserver/package.json ]; then
  (cd devserver && exec npm start --silent) &
  pids+=($!)
  for _ in $(seq 1 100); do curl -sf http://127.0.0.1:8710/health >/dev/null 2>&1 && break; sleep 0.1; done
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BUILD/vantor" ]; then
  "$BUILD/vantor" &
  pids+=($!)
  wait "${pids[-1]}"
else
  echo "No display: browser mode at http://127.0.0.1:8710/ (Ctrl-C stops)"
  wait
fi
