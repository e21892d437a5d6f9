#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine:
# Debian packages that are missing, then the npm packages from the lockfiles.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libsodium-dev libbrotli-dev libglib2.0-dev libsoup-3.0-dev
  libtss2-dev swtpm swtpm-tools
  libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth dbus dbus-x11 openssl curl
  # The window tests' drag-and-drop source (the X test extension).
  libxtst-dev
  nodejs chromium
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libgcrypt-mingw-w64-dev wine wine64
  clang-16 libclang-rt-16-dev llvm-16
  librsvg2-bin icoutils
  # The UI's texts: Chinese and the colour emoji of the demo ad copy (else boxes, and other line widths).
  fonts-noto-cjk fonts-noto-color-emoji
  # make package and its checks.
  dpkg-dev lintian desktop-file-utils appstream wixl msitools libxml2-utils x11-utils x11-apps
)
if [ -n "${VANTOR_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$VANTOR_EXTRA_PACKAGES"
  PACKAGES+=("${extra[@]}")
fi

missing=()
# npm comes with the nodejs package (it is its own Debian package only on
# machines without a vendor Node); install it separately when missing.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

npm_install() {
  # Reinstall only when the lockfile changed since the last install.
  local dir=$1
  shift
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then return 0; fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error "$@")
  cp "$dir/package-lock.json" "$stamp"
}
npm_install .
npm_install devserver
# Brotli's C sources for the Windows build: only its files are used, so none
# of the package's install scripts runs.
npm_install cmake/brotli --ignore-scripts
