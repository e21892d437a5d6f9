#!/usr/bin/env bash
# Renders the application icon from icon.svg: PNGs of the hicolor sizes and
# one multi-size icon.ico for Windows.
#   make-icons.sh <out-dir>
# Gives <out-dir>/png/<N>x<N>.png and <out-dir>/icon.ico.
set -euo pipefail
src="$(cd "$(dirname "$0")" && pwd)/icon.svg"
out=$1
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-icons: $tool missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out/png"
sizes=(16 24 32 48 64 128 256 512)
for n in "${sizes[@]}"; do
  rsvg-convert -w "$n" -h "$n" -f png -o "$out/png/${n}x${n}.png.tmp" "$src"
  mv "$out/png/${n}x${n}.png.tmp" "$out/png/${n}x${n}.png"
done
# Windows takes 16 to 256; the 256 image is stored as PNG, the rest as bitmaps.
ico_args=()
for n in 16 24 32 48 64 128; do ico_args+=("$out/png/${n}x${n}.png"); done
icotool -c -o "$out/icon.ico.tmp" "${ico_args[@]}" -r "$out/png/256x256.png"
mv "$out/icon.ico.tmp" "$out/icon.ico"
