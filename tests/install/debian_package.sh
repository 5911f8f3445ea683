#!/usr/bin/env bash
# Builds the Debian package from the build folder with CPack and checks its name, its
# control fields (the dependencies found by dpkg-shlibdeps among them), that it holds the
# programs and everything the desktop needs, that lintian finds no error in it, and that,
# unpacked beside a file manager, it leaves folders to the file manager.
# Usage: debian_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/checks.sh"
cpack=$1 build_dir=$2 version=$3

need_tool dpkg-deb dpkg
need_tool dpkg-shlibdeps dpkg-dev
need_tool file file
need_tool lintian lintian
need_tool gio libglib2.0-bin
need_tool update-desktop-database desktop-file-utils

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# CPack stages its files under the output folder, so the build folder stays as it was.
log=$("$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" 2>&1) ||
  fail "cpack -G DEB failed:"$'\n'"$log"

arch=$(dpkg --print-architecture)
deb="$out/vitrine_${version}_${arch}.deb"
[[ -f "$deb" ]] || fail "cpack made no $(basename "$deb"); it made: $(ls "$out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == vitrine ]] || fail "the package is called '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "the package version is '$(field Version)'"
[[ "$(field Architecture)" == "$arch" ]] || fail "the package is for '$(field Architecture)'"
[[ "$(field Section)" == graphics ]] || fail "the package section is '$(field Section)'"
[[ -n "$(field Maintainer)" ]] || fail "the package names no maintainer"
depends=$(field Depends)
[[ -n "$depends" ]] || fail "the package depends on nothing: dpkg-shlibdeps did not run"
grep -Eq '(^|, )libgtk-3-0( |,|$)' <<<"$depends" ||
  fail "the package does not depend on libgtk-3-0: $depends"
# The decoding helper reads the formats beyond JPEG and PNG with their own libraries.
for library in libwebp7 libheif1 libjxl0.7; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" ||
    fail "the package does not depend on $library: $depends"
done
# The desktop entry's actions call gapplication.
grep -Eq '(^|, )libglib2.0-bin( |,|$)' <<<"$(field Recommends)" ||
  fail "the package does not recommend libglib2.0-bin: '$(field Recommends)'"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
  ./usr/bin/vitrine
  ./usr/bin/vitrine-remote
  ./usr/libexec/vitrine/vitrine-decoder
  ./usr/libexec/vitrine/vitrine-decoder-all
  ./usr/libexec/vitrine/vitrine-opener
  "./usr/share/applications/$app_id.desktop"
  "./usr/share/metainfo/$app_id.metainfo.xml"
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  ./usr/share/man/man1/vitrine.1.gz
  ./usr/share/man/man1/vitrine-remote.1.gz
  ./usr/share/doc/vitrine/copyright
  ./usr/share/doc/vitrine/changelog.gz
)
for size in "${icon_sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the package does not hold $path"
done

# The program in the package is a stripped executable, as Debian ships programs.
dpkg-deb -x "$deb" "$out/root"
for program in usr/bin/vitrine usr/libexec/vitrine/vitrine-{decoder,decoder-all,opener}; do
  description=$(file -b "$out/root/$program")
  [[ "$description" == *ELF*executable* ]] || fail "$program is not a program: $description"
  [[ "$description" == *", stripped"* ]] || fail "$program is not stripped: $description"
done

# Only the decoding helper for every format runs the decoders of the formats beyond JPEG
# and PNG: the program itself, and the helper for JPEG and PNG, do not even load them.
for program in usr/bin/vitrine usr/libexec/vitrine/vitrine-{decoder,opener}; do
  needed=$(readelf -d "$out/root/$program" | grep NEEDED) ||
    fail "readelf finds no libraries that $program loads"
  for library in libwebp libheif libjxl; do
    ! grep -q "$library" <<<"$needed" || fail "$program loads $library"
  done
done
grep -q libheif <<<"$(readelf -d "$out/root/usr/libexec/vitrine/vitrine-decoder-all")" ||
  fail "the helper for every format does not load libheif"
# The opening helper parses nothing: it loads no picture library at all.
opener_needs=$(readelf -d "$out/root/usr/libexec/vitrine/vitrine-opener" | grep NEEDED) ||
  fail "readelf finds no libraries that the opening helper loads"
for library in libjpeg libspng libexif libwebp libheif libjxl libgdk_pixbuf libcairo; do
  ! grep -q "$library" <<<"$opener_needs" || fail "the opening helper loads $library"
done

# Debian's own checks of a package: errors fail, the rest is shown. As root it says it
# would rather not be; that line is no finding.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges') ||
  true
if grep -E '^E: ' <<<"$report"; then
  fail "lintian finds errors in $(basename "$deb"):"$'\n'"$report"
fi

# Unpacked beside a file manager whose entry claims folders, as dpkg installs both in one
# folder of applications and then indexes it (its trigger runs update-desktop-database):
# GIO, which the desktop asks what opens a file, names only the file manager for folders,
# and Vitrine for pictures. GIO offers an entry only when the program it starts is on the
# PATH; every setting of the machine and the user is left out.
applications="$out/root/usr/share/applications"
cat >"$applications/org.example.FileManager.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Files
Exec=true %U
MimeType=inode/directory;
ENTRY
update-desktop-database "$applications" || fail "update-desktop-database failed on $applications"
mime() {
  env -i HOME="$out/home" PATH="$out/root/usr/bin:/usr/bin:/bin" \
    XDG_DATA_HOME="$out/home/data" XDG_DATA_DIRS="$out/root/usr/share" \
    XDG_CONFIG_HOME="$out/home/config" XDG_CONFIG_DIRS="$out/config" \
    gio mime "$1" 2>&1
}
folders=$(mime inode/directory)
grep -q 'org.example.FileManager.desktop' <<<"$folders" ||
  fail "GIO does not see the stand-in file manager for folders:"$'\n'"$folders"
! grep -n "$app_id" <<<"$folders" || fail "GIO names Vitrine for folders:"$'\n'"$folders"
for type in image/jpeg image/png; do
  pictures=$(mime "$type")
  grep -q "$app_id.desktop" <<<"$pictures" || fail "GIO does not offer Vitrine for $type:"$'\n'"$pictures"
done
# A format the plain start would not show is left to other viewers.
pictures=$(mime image/webp)
! grep -n "$app_id" <<<"$pictures" || fail "GIO offers Vitrine for WebP, which it would not show:"$'\n'"$pictures"

echo "$(basename "$deb") holds everything and depends on: $depends"
if [[ -n "$report" ]]; then
  echo "lintian says:"$'\n'"$report"
fi
