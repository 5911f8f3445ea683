#!/usr/bin/env bash
# Checks the files a Windows build takes from resources/: the icon holds every size from
# 16 to 256 pixels, the manifest runs the program with the user's own rights and declares
# Windows Vista to 10, and the resource script brings in both.
# Usage: windows_resources.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/checks.sh"
resources=$1/resources

need_tool xmllint libxml2-utils

ico="$resources/vitrine.ico"
[[ -f "$ico" ]] || fail "there is no $ico"
# An icon file: a 6-byte header (0, type 1, count), then a 16-byte entry per image that
# begins with its width and height, where 0 stands for 256.
read -r -a header < <(od -An -v -tu2 -N6 --endian=little "$ico")
[[ "${header[0]}" == 0 && "${header[1]}" == 1 ]] || fail "$ico is not an icon file"
count=${header[2]}
sizes=()
for ((i = 0; i < count; i++)); do
  read -r width height < <(od -An -v -tu1 -j$((6 + 16 * i)) -N2 "$ico")
  ((width == 0)) && width=256
  ((height == 0)) && height=256
  ((width == height)) || fail "$ico holds a ${width}x${height} image that is not square"
  sizes+=("$width")
done
for size in 16 32 48 64 72 128 256; do
  [[ " ${sizes[*]} " == *" $size "* ]] || fail "$ico has no ${size}x${size} image (it has: ${sizes[*]})"
done

manifest="$resources/vitrine.exe.manifest"
xmllint --noout "$manifest" || fail "$manifest is not well-formed XML"
level=$(xmllint --xpath 'string(//*[local-name()="requestedExecutionLevel"]/@level)' "$manifest")
[[ "$level" == asInvoker ]] || fail "the manifest asks for '$level' rights, not asInvoker"
declare -A windows_ids=(
  [Vista]="{e2011457-1546-43c5-a5fe-008deee3d3f0}"
  [7]="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
  [8]="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"
  [8.1]="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"
  [10]="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
)
for version in "${!windows_ids[@]}"; do
  id=${windows_ids[$version]}
  found=$(xmllint --xpath "count(//*[local-name()='supportedOS'][@Id='$id'])" "$manifest")
  ((found == 1)) || fail "the manifest does not declare Windows $version ($id)"
done

rc="$resources/vitrine.rc"
grep -Eq '^[[:space:]]*1[[:space:]]+ICON[[:space:]]+"vitrine\.ico"' "$rc" ||
  fail "$rc does not bring in vitrine.ico as icon 1"
# Resource type 24 is the application manifest; id 1 marks it for a program.
grep -Eq '^[[:space:]]*1[[:space:]]+(24|RT_MANIFEST)[[:space:]]+"vitrine\.exe\.manifest"' "$rc" ||
  fail "$rc does not bring in vitrine.exe.manifest as the program's manifest"

echo "icon sizes ${sizes[*]}; manifest and resource script in order"
