#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs from it: the
# programs, a valid desktop entry and AppStream metainfo, the icons in every size, and
# compressed manual pages that render without warnings.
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

for program in vitrine vitrine-remote; do
  [[ -x "$prefix/bin/$program" ]] || fail "bin/$program was not installed as a program"
done
# The decoding helpers, where the program looks for them: libexec/vitrine/ beside bin/.
for helper in vitrine-decoder vitrine-decoder-all vitrine-opener; do
  [[ -x "$prefix/libexec/vitrine/$helper" ]] ||
    fail "libexec/vitrine/$helper was not installed as a program"
done

desktop="$prefix/share/applications/$app_id.desktop"
[[ -f "$desktop" ]] || fail "the desktop file was not installed at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
# Files as arguments of their own; the formats the plain start shows, and never a folder,
# which the file manager keeps; the windows matched to the entry by their class.
grep -qx 'Exec=vitrine %F' "$desktop" || fail "the desktop file does not start 'vitrine %F'"
grep -qx 'Exec=vitrine --formats=all %F' "$desktop" ||
  fail "the desktop file's all-formats action does not start 'vitrine --formats=all %F'"
shown_formats='image/jpeg;image/png;'
grep -qx "MimeType=$shown_formats" "$desktop" ||
  fail "the desktop file does not offer Vitrine for exactly $shown_formats: $(grep MimeType "$desktop")"
! grep -n 'inode/directory' "$desktop" || fail "the desktop file offers Vitrine for folders"
grep -qx "StartupWMClass=$app_id" "$desktop" || fail "the desktop file names no StartupWMClass=$app_id"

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

for name in vitrine vitrine-remote; do
  page="$prefix/share/man/man1/$name.1.gz"
  [[ -f "$page" ]] || fail "the manual page was not installed at $page"
  gzip -t "$page" || fail "$page is not gzip-compressed"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [[ -z "$warnings" ]] || fail "groff warns about $name(1):"$'\n'"$warnings"
  text=$(zcat "$page" | groff -man -Tutf8 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
  grep -q "vitrine $version" <<<"$text" || fail "$name(1) does not name version $version"
  ! zcat "$page" | grep -n '@[A-Z_]*@' || fail "$name(1) holds a placeholder the build did not fill in"
done

echo "the installed tree is complete and valid"
