#!/usr/bin/env bash
# Installs the Debian packages that building, packaging, running and testing Vitrine
# need, skipping the ones already there. With --test it adds the tools of the test run
# and of scripts/icons.sh. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core
  libjpeg62-turbo-dev libspng-dev libexif-dev zlib1g-dev libx11-dev libxrandr-dev liblcms2-dev
  libseccomp-dev libwebp-dev libheif-dev libjxl-dev
  libxss-dev libxext-dev libwayland-dev libwayland-bin wayland-protocols libgtk-layer-shell-dev
  libjson-glib-dev libmosquitto-dev
  gvfs-backends gvfs-fuse
  libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev file
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    xdotool imagemagick libx11-dev libxtst-dev libxrandr-dev libxfixes-dev dbus-daemon openbox
    desktop-file-utils appstream groff-base libxml2-utils lintian libglib2.0-bin
    librsvg2-bin icoutils mutter sway wtype grim jq fuse3 libfuse3-dev
    webp libheif-examples libavif-bin libjxl-tools
    clang libclang-rt-14-dev
    mosquitto mosquitto-clients
    openssh-server openssh-client
  )
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
