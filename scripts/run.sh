#!/usr/bin/env bash
# Starts the demo API server (127.0.0.1:8710 or PORT=…, demo data in devserver/data/)
# and the client: the desktop window when there is a display, else browser
# mode at the server's address. Ctrl-C (or closing the window) stops both.
#
# User verification at registration goes to polkit. When this machine's polkit
# does not know the client's action (com.vantor.desktop.verify-user, see
# data/), the window gets a private bus with a demo authority that approves.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
PORT=${PORT:-8710}
# shellcheck source=support/window-env.sh
source scripts/support/window-env.sh

TMP=$(mktemp -d /tmp/vantor-run-XXXXXX)
stopping=0
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  [ $stopping -eq 1 ] && echo && echo "[run] stopping…"
  vw_stop_all
  rm -rf "$TMP"
  [ $stopping -eq 1 ] && echo "[run] stopped"
  exit $rc
}
trap cleanup EXIT
trap 'stopping=1; exit 0' INT TERM

if curl -sf "http://127.0.0.1:$PORT/health" >/dev/null 2>&1 || ! node -e '
  const s = require("net").createServer();
  s.once("error", () => process.exit(1));
  s.listen(Number(process.argv[1]), "127.0.0.1", () => s.close());' "$PORT"; then
  echo "[run] port $PORT on 127.0.0.1 is taken (an earlier demo server still running?): stop it, or choose another with PORT=…" >&2
  exit 1
fi

echo "[run] demo API server on http://127.0.0.1:$PORT/ (data in devserver/data/; delete it to start over)"
vw_start_server "$TMP/server.log" "$PORT" "$ROOT/devserver/data" VANTOR_LOG="${VANTOR_LOG:-warn}"
# Its log from here on goes to the terminal.
tail -n 0 -f "$TMP/server.log" --pid=$$ 2>/dev/null | grep --line-buffered -v '^\s*$' &

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BUILD/vantor" ]; then
  if [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] && ! pkaction --action-id com.vantor.desktop.verify-user >/dev/null 2>&1; then
    vw_build_standin "$BUILD/polkit_standin"
    vw_start_bus "$TMP" "$ROOT/$BUILD/polkit_standin"
    # Without a session bus of its own the toolkit would autolaunch one that outlives us.
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || export DBUS_SESSION_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS
    echo "[run] polkit has no com.vantor.desktop.verify-user here: user verification goes to a demo authority that approves"
  fi
  echo "[run] opening the window ($BUILD/vantor); on the sign-in screen: 员工编号 OP-001 (or ADMIN-001),"
  echo "[run]   then「1. 注册本机设备」, then「2. Hello 登录」. Ctrl-C or closing the window stops everything."
  # The sign-in screen starts with the address this server really listens on
  # (an address the user chose and saved still comes first).
  vw_spawn "$TMP/vantor.log" env VANTOR_API_BASE="http://127.0.0.1:$PORT" "$BUILD/vantor"
  tail -n +1 -f "$TMP/vantor.log" --pid=$$ 2>/dev/null &
  while vw_alive "$VW_LAST"; do sleep 0.3; done
  wait "$VW_LAST" 2>/dev/null && echo "[run] window closed" || echo "[run] the window ended with status $?"
else
  [ -x "$BUILD/vantor" ] || echo "[run] no window build at $BUILD/vantor (make native builds it)"
  echo "[run] no display: browser mode at http://127.0.0.1:$PORT/ — open it in a browser; on the sign-in screen:"
  echo "[run]   员工编号 OP-001 (or ADMIN-001), then「1. 注册本机设备」, then「2. Hello 登录」. Ctrl-C stops the server."
  while vw_alive "${VW_PIDS[0]}"; do sleep 0.5; done
  echo "[run] the demo API server ended" >&2
  exit 1
fi
