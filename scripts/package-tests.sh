#!/usr/bin/env bash
# The package tier: builds the installers (scripts/package.sh) and checks them.
#   .deb: control data, file list, lintian, desktop-file-validate, appstreamcli,
#         the polkit action; an install and purge into a private dpkg root that
#         leaves the user's data alone; its contents unpacked to a temporary
#         root start the program under Xvfb, which paints the sign-in screen.
#   .msi: under Wine, a quiet install, the installed program's first start, an
#         upgrade in place from an older version and the removal, both keeping
#         %LOCALAPPDATA%\vantor.
# Needs the native build (make native) and the Windows program (make windows).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
WIN_EXE=${WIN_EXE:-build-win/vantor.exe}
ARTIFACTS=$ROOT/artifacts/package
# shellcheck source=support/window-env.sh
source scripts/support/window-env.sh

TMP=$(mktemp -d "${TMPDIR:-/tmp}/vantor-package.XXXXXX")
cleanup() {
  vw_stop_all
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT
mkdir -p "$ARTIFACTS"

passed=0
failed=0
skipped=0
check() {
  local what=$1; shift
  if "$@" >"$TMP/check.out" 2>&1; then
    passed=$((passed + 1)); echo "ok - $what"
  else
    failed=$((failed + 1)); echo "not ok - $what"; sed 's/^/    /' "$TMP/check.out"
  fi
}
# Polls CMD for up to SECONDS.
until_ok() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.3; done
}
has_line() { grep -qxF -- "$2" "$1"; }
contains() { grep -qF -- "$2" "$1"; }

OUT=$TMP/out bash scripts/package.sh deb || exit 1
DEB=$TMP/out/vantor-desktop_$(sed -n 's/^project(vantor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_amd64.deb
echo "package tier: $(basename "$DEB")"

# --- control data and file list
dpkg-deb -f "$DEB" > "$TMP/control"
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's#^\./#/#' > "$TMP/files"
field() { dpkg-deb -f "$DEB" "$1"; }
control_ok() {
  [ "$(field Package)" = vantor-desktop ] && [ "$(field Version)" = 0.1.0 ] && [ "$(field Architecture)" = amd64 ] &&
    [ "$(field Description | head -n1)" = 'vantor 部门内部广告情报客户端' ]
}
check 'control: package, version, architecture, description' control_ok
depends_ok() {
  local d; d=$(field Depends); echo "Depends: $d"
  [[ $d == *libwebkit2gtk-4.1-0* && $d == *libsodium23* && $d == *'libc6 (>='* ]]
}
check 'control: dependencies computed from the program (WebKitGTK, libsodium, libc)' depends_ok
# User verification needs polkit's daemon and an agent that asks the user.
recommends_ok() {
  local r; r=$(field Recommends); echo "Recommends: $r"
  [[ $r == *polkitd* && $r == *'policykit-1-gnome | lxpolkit'* ]]
}
check 'control: recommends what user verification needs (polkitd, an authentication agent)' recommends_ok
expected_files=(
  /usr/lib/vantor/vantor /usr/lib/vantor/vantor-worker-guard /usr/lib/vantor/web-extensions/libvantor-page-memory.so
  /usr/lib/vantor/workers/collector/runner.mjs /usr/bin/vantor
  /usr/share/applications/com.vantor.desktop.desktop /usr/share/metainfo/com.vantor.desktop.metainfo.xml
  /usr/share/polkit-1/actions/com.vantor.desktop.policy /usr/share/icons/hicolor/scalable/apps/com.vantor.desktop.svg
  /usr/share/doc/vantor-desktop/copyright /usr/share/doc/vantor-desktop/changelog.gz /usr/share/man/man1/vantor.1.gz
)
for n in 16 24 32 48 64 128 256 512; do expected_files+=("/usr/share/icons/hicolor/${n}x${n}/apps/com.vantor.desktop.png"); done
for f in "${expected_files[@]}"; do check "file list: $f" has_line "$TMP/files" "$f"; done
only_usr() {
  ! grep -v '^/$\|^/usr/' "$TMP/files" && ! dpkg-deb --ctrl-tarfile "$DEB" | tar -t | grep -E 'preinst|postinst|prerm|postrm'
}
check 'file list: nothing outside /usr, no maintainer scripts' only_usr

# --- Debian's tools
dpkg-deb -x "$DEB" "$TMP/root"
lintian_ok() {
  lintian --fail-on error "$DEB" 2>&1 | grep -v '^running with root privileges' | tee "$ARTIFACTS/lintian.txt"
  return "${PIPESTATUS[0]}"
}
check 'lintian: no errors' lintian_ok
entry=$TMP/root/usr/share/applications/com.vantor.desktop.desktop
desktop_ok() { local out; out=$(desktop-file-validate "$entry" 2>&1); echo "$out"; [ -z "$out" ]; }
check 'desktop-file-validate: clean' desktop_ok
check 'appstreamcli validate --no-net: clean' appstreamcli validate --no-net --pedantic "$TMP/root/usr/share/metainfo/com.vantor.desktop.metainfo.xml"
policy_ok() {
  local p=$TMP/root/usr/share/polkit-1/actions/com.vantor.desktop.policy
  xmllint --noout "$p" &&
    [ "$(xmllint --xpath 'string(/policyconfig/action/@id)' "$p")" = com.vantor.desktop.verify-user ] &&
    [ "$(xmllint --xpath 'string(/policyconfig/action/defaults/allow_active)' "$p")" = auth_self ]
}
check 'polkit action: com.vantor.desktop.verify-user, auth_self for the active user' policy_ok
entry_ok() {
  has_line "$entry" 'Exec=vantor' && has_line "$entry" 'Icon=com.vantor.desktop' && [ "$(readlink "$TMP/root/usr/bin/vantor")" = ../lib/vantor/vantor ]
}
check 'the desktop entry starts /usr/bin/vantor, with the packaged icon' entry_ok

# --- install and purge in a private dpkg database: the user's data stays
# A private dpkg database in $1 with a user's data under home/u.
make_dpkg_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers" "$1/home/u/.local/share/vantor/identity"
  touch "$1/var/lib/dpkg/status" "$1/var/lib/dpkg/available"
  echo 'log line' > "$1/home/u/.local/share/vantor/client.log"
  echo 'key' > "$1/home/u/.local/share/vantor/identity/software.key"
}
home_sums() { (cd "$1/home" && find . -type f -exec md5sum {} + | sort); }
deb_cycle() {
  local r=$TMP/sysroot
  make_dpkg_root "$r"
  local before; before=$(home_sums "$r")
  local dpkg=(dpkg --root="$r" --force-depends --force-not-root --log=/dev/null)
  "${dpkg[@]}" -i "$DEB" && [ -x "$r/usr/lib/vantor/vantor" ] &&
    "${dpkg[@]}" --purge vantor-desktop && [ ! -e "$r/usr/lib/vantor" ] && [ ! -e "$r/usr/bin/vantor" ] &&
    [ "$(home_sums "$r")" = "$before" ]
}
check 'dpkg install then purge: program gone, ~/.local/share/vantor untouched' deb_cycle

# --- the updater's whole trip: a demo key, a signed 0.1.1 manifest on the demo
# server, and the installed 0.1.0 replaced by the downloaded, checked 0.1.1 in a
# private dpkg root (a stand-in for pkexec runs dpkg there).
UPDATE_KEY_DIR=$TMP/update-key
UPDATE_PUBKEY=$(node scripts/update-key.mjs "$UPDATE_KEY_DIR")
UPDATE_PORT=$(vw_free_port)
UPDATES=$TMP/updates
start_update_server() {
  vw_start_server "$TMP/update-server.log" "$UPDATE_PORT" "$TMP/update-server-data" VANTOR_UPDATES_DIR="$UPDATES" VANTOR_LOG=warn
}
update_endpoint="http://127.0.0.1:$UPDATE_PORT/updater/{{target}}/{{arch}}/{{current_version}}"
offer() {  # TARGET PACKAGE VERSION
  UPDATE_KEY=/nonexistent node scripts/sign-update.mjs "$UPDATE_KEY_DIR/key.pem" "$2" "$3" "$1" x86_64 \
    "http://127.0.0.1:$UPDATE_PORT" "$UPDATES" "vantor $3"
}
deb_update() {
  UPDATE_KEY=/nonexistent VERSION=0.1.1 OUT=$TMP/next bash scripts/package.sh deb >/dev/null || return 1
  offer linux "$TMP/next/vantor-desktop_0.1.1_amd64.deb" 0.1.1 || return 1
  start_update_server || return 1
  cmake --build "$BUILD" --target vantor_update_probe >/dev/null || return 1
  local r=$TMP/update-root
  make_dpkg_root "$r"
  local before; before=$(home_sums "$r")
  local dpkg=(dpkg --root="$r" --force-depends --force-not-root --log=/dev/null)
  "${dpkg[@]}" -i "$DEB" >/dev/null || return 1
  # pkexec's stand-in: gets "apt-get install -y FILE" and installs FILE into the root.
  printf '#!/bin/sh\nexec dpkg --root=%s --force-depends --force-not-root --log=/dev/null -i "$4"\n' "$r" >"$TMP/elevate"
  chmod +x "$TMP/elevate"
  "$BUILD/tests/vantor_update_probe" "$update_endpoint" "$UPDATE_PUBKEY" "$TMP/update-folder" 0.1.0 "$TMP/elevate" || return 1
  dpkg --root="$r" -s vantor-desktop | grep -qx 'Version: 0.1.1' &&
    [ "$(home_sums "$r")" = "$before" ] &&
    # Asked again by the updated program: nothing newer is offered.
    ! "$BUILD/tests/vantor_update_probe" "$update_endpoint" "$UPDATE_PUBKEY" "$TMP/update-folder" 0.1.1
}
check 'update: 0.1.0 finds the signed 0.1.1 on the server, downloads and checks it, and dpkg replaces it; ~/.local/share/vantor untouched' deb_update
deb_update_refused() {
  # The same package under a manifest signed by another key: nothing is downloaded.
  local other=$TMP/other-key; node scripts/update-key.mjs "$other" >/dev/null
  UPDATE_KEY=/nonexistent node scripts/sign-update.mjs "$other/key.pem" "$TMP/next/vantor-desktop_0.1.1_amd64.deb" 0.1.2 \
    linux x86_64 "http://127.0.0.1:$UPDATE_PORT" "$UPDATES" forged >/dev/null || return 1
  rm -rf "$TMP/update-folder-2"
  ! "$BUILD/tests/vantor_update_probe" "$update_endpoint" "$UPDATE_PUBKEY" "$TMP/update-folder-2" 0.1.0 "$TMP/elevate" 2>"$TMP/refused.err" &&
    grep -q '更新清单的签名无效' "$TMP/refused.err" && [ -z "$(find "$TMP/update-folder-2" -name '*.deb*' 2>/dev/null)" ] &&
    rm -f "$UPDATES/linux-x86_64-0.1.2.json"
}
check 'update: a manifest signed by another key is refused before any download' deb_update_refused

# --- the unpacked program under Xvfb
run_unpacked() {
  local home=$TMP/home
  mkdir -p "$home"
  vw_start_xvfb "$TMP" || return 1
  vw_build_standin "$TMP/polkit_standin" || return 1
  vw_start_bus "$TMP" "$TMP/polkit_standin" || return 1
  export DBUS_SESSION_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS
  vw_spawn "$TMP/vantor.log" env -u LOCALAPPDATA -u VANTOR_APP_ROOT HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    "$TMP/root/usr/bin/vantor"
  local pid=$VW_LAST log=$home/.local/share/vantor/client.log
  if ! until_ok 60 contains "$log" 'setup: ok（webview 已创建）'; then
    echo "no setup line in $log"; cat "$log" "$TMP/vantor.log" 2>/dev/null; return 1
  fi
  window_id() { xwininfo -root -tree | awk '/\("vantor" "Vantor"\)/ && / 1440x900\+/ {print $1; exit}'; }
  painted() {
    local id; id=$(window_id)
    [ -n "$id" ] && xwd -id "$id" -silent >"$TMP/window.xwd" 2>/dev/null &&
      node scripts/support/screen-check.mjs "$TMP/window.xwd" "$ARTIFACTS/deb-window.png" >"$TMP/screen.txt"
  }
  if ! until_ok 90 painted; then
    echo "the window did not show the sign-in screen:"; cat "$TMP/screen.txt" 2>/dev/null; xwininfo -root -tree | grep -i vantor; cat "$TMP/vantor.log"; return 1
  fi
  cat "$TMP/screen.txt"
  vw_alive "$pid"
}
check 'the unpacked program starts under Xvfb, writes its log and paints the sign-in screen from its embedded UI' run_unpacked
# The program resolves its workers beside its own (symlink-resolved) path: /usr/lib/vantor/workers.
workers_ok() {
  local exe dir port
  exe=$(readlink -f "$TMP/root/usr/bin/vantor")
  dir=$(dirname "$exe")
  [ "$dir" = "$TMP/root/usr/lib/vantor" ] && [ -d "$dir/workers" ] || return 1
  port=$(vw_free_port)
  vw_spawn "$TMP/health.log" node -e 'require("http").createServer((q, s) => s.end(JSON.stringify({ ok: true, service: "stand-in" }))).listen(Number(process.argv[1]), "127.0.0.1")' "$port"
  until_ok 20 curl -sf "http://127.0.0.1:$port/health" >/dev/null || return 1
  (cd "$dir" && node workers/collector/runner.mjs --api "http://127.0.0.1:$port") | tee "$TMP/worker.out"
  grep -q 'answers (stand-in)' "$TMP/worker.out"
}
check 'the workers layout sits beside the program and its collector runs' workers_ok

# --- the MSI under Wine
msi_tests() {
  if [ ! -f "$WIN_EXE" ]; then
    # Until the tree can build the Windows program, the MSI cannot be tested.
    if grep -q '^windows:' Makefile; then echo "package tier: $WIN_EXE missing (make windows builds it)"; return 1; fi
    echo "skip - the MSI: this tree has no Windows program yet (make windows)"
    skipped=$((skipped + 1))
    return 0
  fi
  OUT=$TMP/out bash scripts/package.sh msi || return 1
  local msi=$TMP/out/vantor-desktop-0.1.0-x64.msi
  # An older version of the same product: a small stand-in program, so the upgrade visibly replaces it.
  mkdir -p "$TMP/old"
  printf '#include <stdio.h>\nint main(void) { puts("vantor 0.0.9"); return 0; }\n' >"$TMP/old/old.c"
  x86_64-w64-mingw32-gcc -O2 -o "$TMP/old/vantor.exe" "$TMP/old/old.c" || return 1
  VERSION=0.0.9 WIN_EXE=$TMP/old/vantor.exe OUT=$TMP/old bash scripts/package.sh msi || return 1
  local old_msi=$TMP/old/vantor-desktop-0.0.9-x64.msi
  props() { msiinfo export "$1" Property | tr -d '\r'; }
  prop() { props "$1" | sed -n "s/^$2\t//p"; }
  msi_identity_ok() {
    [ "$(prop "$msi" ProductName)" = vantor ] && [ "$(prop "$msi" ProductVersion)" = 0.1.0 ] &&
      [ "$(prop "$msi" Manufacturer)" = vantor ] && [ "$(prop "$msi" ALLUSERS)" = 1 ] &&
      [ "$(prop "$msi" UpgradeCode)" = "$(prop "$old_msi" UpgradeCode)" ] &&
      [ "$(prop "$msi" ProductCode)" != "$(prop "$old_msi" ProductCode)" ] &&
      [ "$(prop "$msi" ARPPRODUCTICON)" = vantor.ico ] &&
      msiinfo suminfo "$msi" | tr -d '\r' | grep -qx 'Subject: vantor 部门内部广告情报客户端' &&
      msiinfo suminfo "$msi" | tr -d '\r' | grep -qx 'Comments: com.vantor.desktop 0.1.0'
  }
  check 'msi: name, version, publisher, identifier, per-machine, icon, the upgrade code both versions share' msi_identity_ok

  local WINE=/usr/lib/wine/wine64
  [ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
  export WINEPREFIX=$TMP/prefix WINEARCH=win64 WINEDEBUG=-all WINELOADER=$WINE WINEDLLOVERRIDES="mscoree,mshtml="
  "$WINE" wineboot -i >/dev/null 2>&1
  local c=$WINEPREFIX/drive_c
  local pf="$c/Program Files/vantor"
  local appdata; appdata=$(ls -d "$c/users/"*/AppData/Local 2>/dev/null | grep -v /Public/ | head -n1)
  [ -n "$appdata" ] || { echo "no AppData\\Local in the prefix"; return 1; }
  local data=$appdata/vantor
  # Windows puts a per-machine shortcut into the common Start menu; Wine into the user's.
  shortcut() { find "$c/ProgramData" "$c/users" -path '*/Start Menu/Programs/vantor.lnk' 2>/dev/null | head -n1; }
  product_code() { prop "$1" ProductCode; }
  uninstall_keys() { "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r'; }

  old_installed() {
    "$WINE" msiexec /i "$old_msi" /qn && [ -f "$pf/vantor.exe" ] && [ -f "$pf/workers/collector/runner.mjs" ] && [ -n "$(shortcut)" ]
  }
  check 'msiexec /i (old version) installs quietly into Program Files\vantor with its Start-menu shortcut' old_installed

  # The user's data from the older version: its log and its device identity.
  mkdir -p "$data/identity"
  head -c 96 /dev/urandom >"$data/identity/software.key"
  echo 'older log' >"$data/client.log"
  local identity_sum; identity_sum=$(md5sum <"$data/identity/software.key")

  upgraded() {
    "$WINE" msiexec /i "$msi" /qn || return 1
    local keys; keys=$(uninstall_keys)
    grep -qF "$(product_code "$msi")" <<<"$keys" && ! grep -qF "$(product_code "$old_msi")" <<<"$keys" &&
      cmp -s "$pf/vantor.exe" "$TMP/out/msi-root/vantor.exe" && [ "$(md5sum <"$data/identity/software.key")" = "$identity_sum" ] &&
      grep -q 'older log' "$data/client.log"
  }
  check 'msiexec /i (0.1.0) upgrades in place: one product in the programs list, the new program, identity and log kept' upgraded
  listed() {
    local code; code=$(product_code "$msi")
    "$WINE" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" 2>/dev/null | tr -d '\r' >"$TMP/arp.txt"
    grep -E 'DisplayName|DisplayVersion|Publisher|UninstallString' "$TMP/arp.txt"
    grep -qE 'DisplayName\s+REG_SZ\s+vantor$' "$TMP/arp.txt" && grep -qE 'DisplayVersion\s+REG_SZ\s+0\.1\.0$' "$TMP/arp.txt" &&
      grep -qE 'Publisher\s+REG_SZ\s+vantor$' "$TMP/arp.txt" && grep -qE "UninstallString\s+REG_EXPAND_SZ\s+MsiExec.exe /X$code" "$TMP/arp.txt" &&
      # The icon the programs list and the shortcut show, published by the installer.
      [ -f "$c/windows/Installer/$code/vantor.ico" ] && strings -el "$(shortcut)" | grep -qF "Installer\\$code\\vantor.ico"
  }
  check 'the programs list shows vantor 0.1.0 by vantor with its uninstall command; shortcut and list carry the icon' listed

  # The installed program starts, writes its client log, and without the WebView2 runtime it fails and says so.
  started() {
    local before; before=$(wc -l <"$data/client.log")
    timeout 120 "$WINE" 'C:\Program Files\vantor\vantor.exe' >"$TMP/exe.out" 2>&1
    local rc=$?
    tail -n +$((before + 1)) "$data/client.log" >"$TMP/exe.log"
    echo "exit $rc"; cat "$TMP/exe.out" "$TMP/exe.log"
    [ $rc -ne 0 ] && [ $rc -ne 124 ] && grep -q '=== app start ===' "$TMP/exe.log" && grep -qi 'webview2' "$TMP/exe.out" "$TMP/exe.log"
  }
  check 'the installed vantor.exe writes its client log and fails on the missing WebView2 runtime' started


  removed() {
    "$WINE" msiexec /x "$msi" /qn || return 1
    [ ! -e "$pf/vantor.exe" ] && [ -z "$(shortcut)" ] && ! uninstall_keys | grep -qF "$(product_code "$msi")" &&
      [ "$(md5sum <"$data/identity/software.key")" = "$identity_sum" ] && grep -q 'older log' "$data/client.log"
  }
  check 'msiexec /x removes the program, its shortcut and its entry, and keeps %LOCALAPPDATA%\vantor' removed

  # The updater's trip under Wine: the installed 0.1.0 is told of a signed
  # 0.1.1 MSI, downloads and checks it through WinHTTP, and its update step
  # waits for the program to end, runs msiexec /i … /passive and starts the
  # installed program again.
  msi_update() {
    UPDATE_KEY=/nonexistent VERSION=0.1.1 OUT=$TMP/next bash scripts/package.sh msi >/dev/null || return 1
    offer windows "$TMP/next/vantor-desktop-0.1.1-x64.msi" 0.1.1 || return 1
    curl -sf "http://127.0.0.1:$UPDATE_PORT/health" >/dev/null || start_update_server || return 1
    "$WINE" msiexec /i "$msi" /qn || return 1
    cmake --build build-win --target vantor_update_probe >/dev/null || return 1
    local starts; starts=$(grep -c '=== app start ===' "$data/client.log")
    VANTOR_NO_DIALOG=1 timeout 300 "$WINE" build-win/tests/vantor_update_probe.exe "$update_endpoint" "$UPDATE_PUBKEY" \
      'C:\vantor-updates' 0.1.0 'C:\Program Files\vantor\vantor.exe' || return 1
    local code; code=$(prop "$TMP/next/vantor-desktop-0.1.1-x64.msi" ProductCode)
    updated() { uninstall_keys | grep -qF "$code" && [ "$(grep -c '=== app start ===' "$data/client.log")" -gt "$starts" ]; }
    until_ok 240 updated || { echo "not updated:"; uninstall_keys | grep -i vantor; tail -5 "$data/client.log"; return 1; }
    ! uninstall_keys | grep -qF "$(product_code "$msi")" && [ "$(md5sum <"$data/identity/software.key")" = "$identity_sum" ] &&
      grep -q 'older log' "$data/client.log" && "$WINE" msiexec /x "$TMP/next/vantor-desktop-0.1.1-x64.msi" /qn
  }
  check 'update under Wine: 0.1.0 installs the signed 0.1.1 MSI with msiexec /passive and starts again; %LOCALAPPDATA%\vantor kept' msi_update
}
if ! msi_tests; then failed=$((failed + 1)); echo "not ok - the MSI could not be built or tested"; fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
