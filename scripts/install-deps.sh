#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine:
# Debian packages that are missing, then the npm packages from the lockfiles.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# Another install may hold the package lock: wait for it instead of failing.
APT=(apt-get -o DPkg::Lock::Timeout=600)

# The UI build (Vite) needs Node 20.19+ or 22.12+, the demo server 20+. Checked
# first, so that a too old Node stops here with what to do, not deep inside a build.
node_ok() {  # version text such as v20.19.2 or 18.20.4+dfsg-1~deb12u3
  local v=${1#v} major minor
  major=${v%%.*}; v=${v#*.}; minor=${v%%[!0-9]*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  ((major == 20 && minor >= 19)) || ((major == 22 && minor >= 12)) || ((major >= 23))
}
node_too_old() {
  echo "install-deps: vantor needs Node.js 20.19 or newer (22.12 or newer on 22.x), this machine has $1;" \
    "on Debian 12 (its nodejs is 18) install Node.js 22 LTS from the Node.js project's Linux binaries or NodeSource's Debian packages" \
    "so that node and npm are on PATH, then run this again; Debian 13's own nodejs (20.19) is new enough." >&2
  exit 1
}
if command -v node >/dev/null 2>&1; then
  have=$(node --version 2>/dev/null || echo "an unusable node")
  node_ok "$have" || node_too_old "Node.js $have ($(command -v node))"
else
  # Nothing yet: the Debian package is a choice only where it is new enough.
  $SUDO "${APT[@]}" update -qq
  cand=$(apt-cache policy nodejs 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  node_ok "${cand:-none}" || node_too_old "no Node.js (Debian offers nodejs ${cand:-none})"
fi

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
# better-sqlite3 (demo server) compiles against Node's headers: those beside
# the node in use (a vendor Node keeps them in <prefix>/include/node; Debian's
# own nodejs has them in libnode-dev), never a download.
node_prefix() {
  local bin
  bin=$(command -v node 2>/dev/null) || { echo /usr; return; }
  bin=$(readlink -f "$bin")
  dirname "$(dirname "$bin")"
}
NODE_PREFIX=$(node_prefix)
if [ ! -f "$NODE_PREFIX/include/node/node.h" ] && [ "$NODE_PREFIX" = /usr ]; then
  PACKAGES+=(libnode-dev)
fi
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO "${APT[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
# Node installed just now: check what came.
node_ok "$(node --version 2>/dev/null || echo none)" || node_too_old "Node.js $(node --version 2>/dev/null || echo none)"
NODE_PREFIX=$(node_prefix)
if [ -f "$NODE_PREFIX/include/node/node.h" ]; then
  export npm_config_nodedir=$NODE_PREFIX
else
  echo "install-deps: no Node.js headers in $NODE_PREFIX/include/node; better-sqlite3's build will try to download them" >&2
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
