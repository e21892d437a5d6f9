#!/usr/bin/env bash
# Builds the installers into build-pkg/ with Debian's own tools:
#   vantor-desktop_<version>_amd64.deb   (dpkg-deb; dependencies from dpkg-shlibdeps)
#   vantor-desktop-<version>-x64.msi     (wixl, from build-win/vantor.exe)
# Arguments: deb, msi or both (default). Settings:
#   BUILD     the native build tree holding vantor and the icons (default build)
#   WIN_EXE   the Windows program (default build-win/vantor.exe)
#   WIN_ICON  its icon (default build-win/icons/icon.ico, else $BUILD/icons/icon.ico)
#   VERSION   overrides the version of CMakeLists.txt (the upgrade test builds an older one)
#   OUT       output directory (default build-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-build}
OUT=${OUT:-build-pkg}
WIN_EXE=${WIN_EXE:-build-win/vantor.exe}
VERSION=${VERSION:-$(sed -n 's/^project(vantor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
[ -n "$VERSION" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
PKG=vantor-desktop
APP_ID=com.vantor.desktop
# The MSI's upgrade code names the product across versions: never change it.
UPGRADE_CODE=6F1C2B7E-3D4A-4B8E-9C21-7A5D0E4F8B13
mkdir -p "$OUT"

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "package: $tool missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
}

build_deb() {
  need dpkg-deb dpkg-shlibdeps strip gzip
  local exe="$BUILD/vantor" icons="$BUILD/icons/png"
  [ -x "$exe" ] || { echo "package: $exe missing (make native builds it)" >&2; exit 1; }
  [ -f "$icons/256x256.png" ] || { echo "package: icons missing in $icons (rsvg-convert, icotool; make native renders them)" >&2; exit 1; }

  local stage="$OUT/deb-root"
  rm -rf "$stage"
  local lib="$stage/usr/lib/vantor" share="$stage/usr/share"
  install -d "$lib" "$stage/usr/bin" "$share/applications" "$share/metainfo" "$share/polkit-1/actions" \
    "$share/doc/$PKG" "$share/man/man1" "$share/icons/hicolor/scalable/apps"
  # The program and, beside it, the layout its workers are resolved in.
  install -m 0755 "$exe" "$lib/vantor"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/vantor"
  # The guard every worker runs under, found beside the program.
  [ -x "$BUILD/vantor-worker-guard" ] || { echo "package: $BUILD/vantor-worker-guard missing (make native builds it)" >&2; exit 1; }
  install -m 0755 "$BUILD/vantor-worker-guard" "$lib/vantor-worker-guard"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/vantor-worker-guard"
  # The web process's part of the shell, loaded from web-extensions/ beside the program.
  local ext="$BUILD/web-extensions/libvantor-page-memory.so"
  [ -f "$ext" ] || { echo "package: $ext missing (make native builds it)" >&2; exit 1; }
  install -D -m 0644 "$ext" "$lib/web-extensions/libvantor-page-memory.so"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/web-extensions/libvantor-page-memory.so"
  (cd workers && find . -type f) | while read -r f; do install -D -m 0644 "workers/$f" "$lib/workers/$f"; done
  ln -s ../lib/vantor/vantor "$stage/usr/bin/vantor"

  install -m 0644 "packaging/linux/$APP_ID.desktop" "$share/applications/"
  install -m 0644 "packaging/linux/$APP_ID.metainfo.xml" "$share/metainfo/"
  install -m 0644 "data/$APP_ID.policy" "$share/polkit-1/actions/"
  install -m 0644 icons/icon.svg "$share/icons/hicolor/scalable/apps/$APP_ID.svg"
  for png in "$icons"/*x*.png; do
    local size; size=$(basename "$png" .png)
    install -D -m 0644 "$png" "$share/icons/hicolor/$size/apps/$APP_ID.png"
  done
  install -m 0644 packaging/linux/copyright "$share/doc/$PKG/copyright"
  sed "s/^$PKG ([^)]*)/$PKG ($VERSION)/" packaging/linux/changelog | gzip -9n > "$share/doc/$PKG/changelog.gz"
  gzip -9n < packaging/linux/vantor.1 > "$share/man/man1/vantor.1.gz"
  chmod 0644 "$share/doc/$PKG/changelog.gz" "$share/man/man1/vantor.1.gz"

  # Dependencies from the libraries the program links, as dpkg-shlibdeps finds them.
  local work; work=$(mktemp -d)
  mkdir "$work/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$PKG" "$PKG" > "$work/debian/control"
  local depends
  local exe_abs; exe_abs=$(realpath "$lib/vantor")
  # (Its warning that the program is not yet in a package's directory is expected here.)
  depends=$(cd "$work" && dpkg-shlibdeps -O "$exe_abs" "$(realpath "$lib/vantor-worker-guard")" "$(realpath "$lib/web-extensions/libvantor-page-memory.so")" 2> >(grep -v 'should already be installed' >&2) | sed -n 's/^shlibs:Depends=//p')
  rm -rf "$work"
  [ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

  install -d "$stage/DEBIAN"
  local size; size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
  sed -e "s/@VERSION@/$VERSION/" -e "s/@INSTALLED_SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    packaging/linux/control.in > "$stage/DEBIAN/control"
  (cd "$stage" && find usr -type f ! -path 'usr/bin/*' -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  find "$stage" -type d -exec chmod 0755 {} +

  local deb="$OUT/${PKG}_${VERSION}_amd64.deb"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  echo "package: $deb ($(du -h "$deb" | cut -f1))"
}

build_msi() {
  need wixl
  [ -f "$WIN_EXE" ] || { echo "package: $WIN_EXE missing (make windows builds it)" >&2; exit 1; }
  local ico=${WIN_ICON:-}
  if [ -z "$ico" ]; then
    for c in "$(dirname "$WIN_EXE")/icons/icon.ico" "$BUILD/icons/icon.ico"; do [ -f "$c" ] && { ico=$c; break; }; done
  fi
  [ -f "$ico" ] || { echo "package: icon.ico missing (make native renders it)" >&2; exit 1; }

  local stage="$OUT/msi-root"
  rm -rf "$stage"
  mkdir -p "$stage/workers/collector"
  cp "$WIN_EXE" "$stage/vantor.exe"
  # The debug sections are for the build tree, not for the users' machines.
  if command -v x86_64-w64-mingw32-strip >/dev/null; then x86_64-w64-mingw32-strip --strip-unneeded "$stage/vantor.exe"; fi
  cp "$ico" "$stage/vantor.ico"
  cp workers/collector/runner.mjs "$stage/workers/collector/runner.mjs"

  local msi="$OUT/$PKG-$VERSION-x64.msi"
  # wixl takes source files relative to the current directory only.
  wixl -a x64 -D Version="$VERSION" -D UpgradeCode="$UPGRADE_CODE" -D SourceDir="$(realpath --relative-to=. "$stage")" \
    -o "$msi" packaging/windows/vantor.wxs
  echo "package: $msi ($(du -h "$msi" | cut -f1))"
}

# With the demo update key (made by `make run`), each package is also signed
# and put where the demo server offers it: `make package VERSION=0.1.1`, then
# a running 0.1.0 client shows the update.
UPDATE_KEY=${UPDATE_KEY:-${BUILD:-build}/update-demo/key.pem}
offer_update() {
  local target=$1 file=$2
  [ -f "$UPDATE_KEY" ] || return 0
  node scripts/sign-update.mjs "$UPDATE_KEY" "$file" "$VERSION" "$target" x86_64 \
    "http://127.0.0.1:${PORT:-8710}" devserver/updates "vantor $VERSION"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(deb msi)
for t in "${targets[@]}"; do
  case $t in
    deb) build_deb; offer_update linux "$OUT/${PKG}_${VERSION}_amd64.deb" ;;
    msi) build_msi; offer_update windows "$OUT/$PKG-$VERSION-x64.msi" ;;
    *) echo "package: unknown target $t (deb, msi)" >&2; exit 2 ;;
  esac
done
