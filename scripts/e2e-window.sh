#!/usr/bin/env bash
# The real vantor window under a private X server, driven through
# WebKitWebDriver, against the demo API server. Builds the program's twin with
# automation allowed (build/automation/vantor; else a test build in build-e2e),
# then starts Xvfb, a private system bus
# with the stand-in polkit authority, the demo server on a free port with a
# temporary data directory, a TPM simulator (swtpm) holding the device key, an
# xdg-open stand-in on PATH and WebKitWebDriver; runs the suite (ui/e2e-window)
# and stops everything it started on every path.
#   bash scripts/e2e-window.sh [vitest arguments]   the suite
#   bash scripts/e2e-window.sh exec CMD...           CMD in the same surroundings (benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
E2E_BUILD_SET=${E2E_BUILD:-}
E2E_BUILD=${E2E_BUILD:-build-e2e}
RELEASE_BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc)}
# shellcheck source=support/window-env.sh
source scripts/support/window-env.sh

[ -f dist/index.html ] || npm run build
[ -d devserver/node_modules ] || (cd devserver && npm ci --no-audit --no-fund --loglevel=error)

quiet() {
  # The compiler's output only when the step fails.
  mkdir -p "$1"
  local log=$1/step.log; shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
# The refusal test needs a release build without automation.
if [ ! -x "$RELEASE_BUILD/vantor" ]; then
  echo "[e2e-window] release build in $RELEASE_BUILD"
  quiet "$RELEASE_BUILD" cmake -S . -B "$RELEASE_BUILD" -DCMAKE_BUILD_TYPE=Release
  quiet "$RELEASE_BUILD" cmake --build "$RELEASE_BUILD" -j"$JOBS" --target vantor
fi
# The driven program: the release tree's automation twin when it has one (its
# modules are built already), else a test build of its own in $E2E_BUILD.
release_targets=$(cmake --build "$RELEASE_BUILD" --target help 2>/dev/null || true)
if [ -z "$E2E_BUILD_SET" ] && grep -q ' vantor_automation$' <<<"$release_targets"; then
  echo "[e2e-window] automation build: $RELEASE_BUILD/automation/vantor"
  quiet "$RELEASE_BUILD" cmake --build "$RELEASE_BUILD" -j"$JOBS" --target vantor_automation
  E2E_BINARY=$ROOT/$RELEASE_BUILD/automation/vantor
else
  echo "[e2e-window] test build in $E2E_BUILD (VANTOR_AUTOMATION=ON)"
  quiet "$E2E_BUILD" cmake -S . -B "$E2E_BUILD" -DCMAKE_BUILD_TYPE=Release -DVANTOR_AUTOMATION=ON -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF \
    -DVANTOR_DIST_DIR="$ROOT/dist"
  quiet "$E2E_BUILD" cmake --build "$E2E_BUILD" -j"$JOBS" --target vantor
  E2E_BINARY=$ROOT/$E2E_BUILD/vantor
fi
vw_build_standin "$E2E_BUILD/polkit_standin"
vw_build_drop_source "$E2E_BUILD/drop_source"
vw_build_x_click "$E2E_BUILD/x_click"

TMP=$(mktemp -d /tmp/vantor-window-XXXXXX)
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  vw_stop_all
  if [ $rc -ne 0 ] && [ -d "$TMP" ]; then
    for f in server.log webdriver.log; do
      [ -s "$TMP/$f" ] && { echo "--- last lines of $f"; tail -n 40 "$TMP/$f"; }
    done
  fi
  rm -rf "$TMP"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

vw_start_xvfb "$TMP"
vw_start_bus "$TMP" "$ROOT/$E2E_BUILD/polkit_standin" "$TMP/polkit.log"
# The same private bus serves as the session bus, so that nothing autolaunches
# a session bus of its own that would outlive the run.
export DBUS_SESSION_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS

# xdg-open stand-in: each call appends its arguments, NUL-terminated, as received.
mkdir -p "$TMP/bin" "$TMP/localappdata"
cat >"$TMP/bin/xdg-open" <<'SH'
#!/bin/sh
for a in "$@"; do printf '%s\0' "$a" >>"$VANTOR_E2E_XDG_LOG"; done
printf '\n' >>"$VANTOR_E2E_XDG_LOG"
SH
chmod +x "$TMP/bin/xdg-open"
: >"$TMP/xdg-open.log"

# The device key lives in a private TPM simulator, as on a machine with a TPM.
vw_start_swtpm "$TMP"

SERVER_PORT=$(vw_free_port)
mkdir -p "$TMP/data" "$TMP/saved"
# The update the updater case is offered: a signed 0.1.1 manifest for a
# package of stand-in bytes, under a key of this run.
UPDATE_PUBKEY=$(node scripts/update-key.mjs "$TMP/update-key")
head -c 3000000 /dev/urandom >"$TMP/vantor-desktop_0.1.1_amd64.deb"
node scripts/sign-update.mjs "$TMP/update-key/key.pem" "$TMP/vantor-desktop_0.1.1_amd64.deb" 0.1.1 linux x86_64 \
  "http://127.0.0.1:$SERVER_PORT" "$TMP/updates" "修复若干问题
改进更新体验" >/dev/null
vw_start_server "$TMP/server.log" "$SERVER_PORT" "$TMP/data" VANTOR_AUTO_APPROVE=1 VANTOR_JOB_SPEED=100 VANTOR_LOG=info \
  VANTOR_UPDATES_DIR="$TMP/updates"
# pkexec's stand-in records what it is asked and holds until the case lets it go.
cat >"$TMP/bin/pkexec-standin" <<'SH'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >"$VANTOR_E2E_TMP/pkexec.log"
i=0; while [ ! -e "$VANTOR_E2E_TMP/pkexec.gate" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done
exit 0
SH
chmod +x "$TMP/bin/pkexec-standin"
# The program with the updater pointed at that server (a test build only reads these).
cat >"$TMP/bin/vantor-updating" <<SH
#!/bin/sh
export LOCALAPPDATA="$TMP/localappdata-update" VANTOR_TEST_UPDATE_SERVER="http://127.0.0.1:$SERVER_PORT"
export VANTOR_TEST_UPDATE_PUBKEY="$UPDATE_PUBKEY" VANTOR_TEST_UPDATE_ELEVATE="$TMP/bin/pkexec-standin" VANTOR_E2E_TMP="$TMP"
exec "$E2E_BINARY" "\$@"
SH
chmod +x "$TMP/bin/vantor-updating"

# The window inherits the driver's environment.
WD_PORT=$(vw_free_port)
vw_spawn "$TMP/webdriver.log" env \
  PATH="$TMP/bin:$PATH" LOCALAPPDATA="$TMP/localappdata" VANTOR_TPM_TCTI="$VANTOR_TPM_TCTI" VANTOR_APP_ROOT="$ROOT/tests/fixtures/approot" \
  VANTOR_E2E_XDG_LOG="$TMP/xdg-open.log" VANTOR_DEBUG_CONSOLE=1 NO_AT_BRIDGE=1 GTK_A11Y=none \
  VANTOR_API_BASE="http://127.0.0.1:$SERVER_PORT" VANTOR_SAVE_AS="$TMP/saved/favourites.json" \
  WebKitWebDriver --port="$WD_PORT"
vw_wait_for 100 "WebKitWebDriver" curl -sf "http://127.0.0.1:$WD_PORT/status"

export VANTOR_E2E_WEBDRIVER="http://127.0.0.1:$WD_PORT"
export VANTOR_E2E_BINARY="$E2E_BINARY"
export VANTOR_E2E_UPDATING_BINARY="$TMP/bin/vantor-updating"
export VANTOR_E2E_RELEASE_BINARY="$ROOT/$RELEASE_BUILD/vantor"
export VANTOR_E2E_API_BASE="http://127.0.0.1:$SERVER_PORT"
export VANTOR_E2E_SERVER_LOG="$TMP/server.log"
export VANTOR_E2E_DRIVER_LOG="$TMP/webdriver.log"
export VANTOR_E2E_POLKIT_LOG="$TMP/polkit.log"
export VANTOR_E2E_XDG_LOG="$TMP/xdg-open.log"
export VANTOR_E2E_LOCALAPPDATA="$TMP/localappdata"
export VANTOR_E2E_TMP="$TMP"
export VANTOR_E2E_SAVE_AS="$TMP/saved/favourites.json"
export VANTOR_E2E_TPM_TCTI="$VANTOR_TPM_TCTI"
export VANTOR_E2E_DROP_SOURCE="$ROOT/$E2E_BUILD/drop_source"
export VANTOR_E2E_X_CLICK="$ROOT/$E2E_BUILD/x_click"

if [ "${1:-}" = exec ]; then
  shift
  "$@"
else
  npx vitest run --config ui/e2e-window/vitest.config.ts "$@"
fi
