#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs from it: the
# program, a valid desktop entry and AppStream metainfo, the icons in every size, and a
# manual page that renders without warnings.
# Usage: installed_tree.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/checks.sh"
cmake=$1 build_dir=$2 version=$3

need_tool desktop-file-validate desktop-file-utils
need_tool appstreamcli appstream
need_tool groff groff-base

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

[[ -x "$prefix/bin/vitrine" ]] || fail "bin/vitrine was not installed as a program"
# The decoding helpers, where the program looks for them: libexec/vitrine/ beside bin/.
for helper in vitrine-decoder vitrine-decoder-all vitrine-opener; do
  [[ -x "$prefix/libexec/vitrine/$helper" ]] ||
    fail "libexec/vitrine/$helper was not installed as a program"
done

desktop="$prefix/share/applications/$app_id.desktop"
[[ -f "$desktop" ]] || fail "the desktop file was not installed at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
grep -qx 'Exec=vitrine %f' "$desktop" || fail "the desktop file does not start 'vitrine %f'"
grep -qx 'MimeType=image/jpeg;image/png;inode/directory;' "$desktop" ||
  fail "the desktop file does not offer Vitrine for JPEG, PNG and folders"

metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[[ -f "$metainfo" ]] || fail "the metainfo was not installed at $metainfo"
! grep -n '@[A-Z_]*@' "$metainfo" || fail "the metainfo holds a placeholder the build did not fill in"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo names no release $version"
# Pedantic remarks are let through: they object to capitals in the application id,
# which the desktop's conventions ask for.
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
  fail "appstreamcli rejects the metainfo:"$'\n'"$report"
if grep -E '^[EWI]: ' <<<"$report"; then
  fail "appstreamcli finds errors, warnings or hints in the metainfo"
fi
# The whole tree: the metainfo's launchable must name an installed desktop file.
report=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) ||
  fail "appstreamcli rejects the installed tree:"$'\n'"$report"
if grep -E '^[EW]: ' <<<"$report"; then
  fail "appstreamcli finds errors or warnings in the installed tree"
fi

icons="$prefix/share/icons/hicolor"
[[ -s "$icons/scalable/apps/$app_id.svg" ]] || fail "the scalable icon was not installed"
for size in "${icon_sizes[@]}"; do
  png="$icons/${size}x${size}/apps/$app_id.png"
  [[ -f "$png" ]] || fail "no ${size}x${size} icon at $png"
  actual=$(png_size "$png")
  [[ "$actual" == "${size}x${size}" ]] || fail "$png is $actual pixels, not ${size}x${size}"
done

page="$prefix/share/man/man1/vitrine.1"
[[ -f "$page" ]] || fail "the manual page was not installed at $page"
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z "$warnings" ]] || fail "groff warns about the manual page:"$'\n'"$warnings"
text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
grep -q "vitrine $version" <<<"$text" || fail "the manual page does not name version $version"
! grep -n '@[A-Z_]*@' "$page" || fail "the manual page holds a placeholder the build did not fill in"

echo "the installed tree is complete and valid"
