#!/usr/bin/env bash
# Redraws the fixed-size icons from the scalable one: the PNGs that the desktop's icon
# theme installs, resources/icons/<N>x<N>/io.github.vitrine.Vitrine.png, and the Windows
# icon resources/vitrine.ico. Run it after changing resources/io.github.vitrine.Vitrine.svg
# and commit what it writes; the build itself needs no image tools.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in rsvg-convert:librsvg2-bin icotool:icoutils; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "icons.sh: ${tool%%:*} is missing; run scripts/setup.sh --test (package ${tool#*:})" >&2
    exit 1
  fi
done

svg=resources/io.github.vitrine.Vitrine.svg
theme_sizes=(16 32 48 64 128 256)
# The Windows icon also carries 72 pixels, the size of the large icons at 150 % scaling.
windows_sizes=(16 32 48 64 72 128 256)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in "${theme_sizes[@]}"; do
  mkdir -p "resources/icons/${size}x${size}"
  rsvg-convert --width="$size" --height="$size" --output="resources/icons/${size}x${size}/io.github.vitrine.Vitrine.png" "$svg"
done

ico_parts=()
for size in "${windows_sizes[@]}"; do
  rsvg-convert --width="$size" --height="$size" --output="$work/$size.png" "$svg"
  if ((size == 256)); then
    # Windows reads the largest image as embedded PNG data, which keeps the file small.
    ico_parts+=(--raw="$work/$size.png")
  else
    ico_parts+=("$work/$size.png")
  fi
done
icotool --create --output=resources/vitrine.ico "${ico_parts[@]}"
