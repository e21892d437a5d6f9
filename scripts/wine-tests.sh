#!/usr/bin/env bash
# The Windows tier: cross-builds the native suites with mingw-w64 and runs them
# under Wine in a private, throw-away Wine prefix (one wineboot per run).
# Every suite must build and pass, except the Linux-only cases in
# tests/<module>/linux/ and the modules the Windows build leaves out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${WIN_BUILD:-$ROOT/build-win}
JOBS=${JOBS:-$(nproc)}
REQUIRED_MODULES=(core platform commands guard identity sidecar webview shell)

for tool in x86_64-w64-mingw32-g++-posix wineboot; do
  command -v "$tool" >/dev/null || { echo "wine tier: $tool missing (scripts/install-deps.sh installs it)"; exit 1; }
done
# Window tests need an X server for Wine's display driver: the whole tier runs
# inside a private one, so the prefix's desktop process sees it from the start.
if [ -z "${VANTOR_WINE_IN_XVFB:-}" ] && { [ -z "${DISPLAY:-}" ] || [ -n "${CI:-}" ]; } && command -v xvfb-run >/dev/null; then
  export VANTOR_WINE_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)

# Unity sources and line tables only (-g1, enough for a backtrace): the cross
# build is the longest step of a two-core run, and full debug info made its links slow.
# `make windows` configures build-win with the same settings, so neither rebuilds the other.
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON -DVANTOR_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null

# Build the suites module by module, so that one module's suite that does not
# compile for Windows does not keep the others from running.
known_targets=$(cmake --build "$BUILD" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
labels=()
not_built=()
not_windows=()
for dir in tests/*/; do
  mod=$(basename "$dir")
  [ "$mod" = fixtures ] && continue
  targets=()
  candidates=0
  for t in "$dir"*_test.cpp "$dir"windows/*_test.cpp; do
    [ -e "$t" ] || continue
    candidates=$((candidates + 1))
    # The build says which suites it has for Windows (the shared web-view and
    # shell suites drive the WebKitGTK window and are not among them).
    name="${mod}_$(basename "$t" .cpp)"
    grep -qx "$name" <<<"$known_targets" && targets+=("$name")
  done
  [ $candidates -gt 0 ] || continue
  if [ ${#targets[@]} -eq 0 ]; then
    not_windows+=("$mod")
    continue
  fi
  required=0
  for r in "${REQUIRED_MODULES[@]}"; do [ "$r" = "$mod" ] && required=1; done
  if cmake --build "$BUILD" -j"$JOBS" --target "${targets[@]}" >"$BUILD/build-$mod.log" 2>&1; then
    labels+=("$mod")
  elif [ $required = 1 ]; then
    cat "$BUILD/build-$mod.log"
    echo "wine tier: the $mod suites do not build"
    exit 1
  else
    not_built+=("$mod")
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantor-wine.XXXXXX")
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINELOADER=$WINE
# No Mono or Gecko download prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "wine tier: preparing a Wine prefix"
"$WINE" wineboot -i >/dev/null 2>&1
# The product targets Windows 10; a fresh prefix says Windows 7.
"$WINE" winecfg -v win10 >/dev/null 2>&1
# Crash tests end in the debugger's automatic report, never in a dialog that
# waits for a click.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# The URL handler chain ends in winebrowser: point it at a recorder instead of
# a real browser, so the URL test sees what rundll32 handed on.
cat >"$WORK/browser.sh" <<SH
#!/bin/sh
printf '%s\n' "\$@" >>"$WORK/url-sink.txt"
SH
chmod +x "$WORK/browser.sh"
"$WINE" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$WORK/browser.sh" /f >/dev/null 2>&1
export VANTOR_WINE_URL_SINK="$WORK/url-sink.txt"

regex=$(IFS='|'; echo "^(${labels[*]})\$")
status=0
ctest --test-dir "$BUILD" -L "$regex" --output-on-failure -j"$JOBS" --timeout 300 || status=$?
[ ${#not_windows[@]} -eq 0 ] || echo "wine tier: modules outside the Windows build: ${not_windows[*]}"
if [ ${#not_built[@]} -gt 0 ]; then
  echo "wine tier: suites that do not build for Windows (not run): ${not_built[*]}"
  for m in "${not_built[@]}"; do grep -m3 -E "error" "$BUILD/build-$m.log" | sed "s/^/  $m: /" || true; done
fi
exit $status
