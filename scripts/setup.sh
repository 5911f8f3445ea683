#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vitrine need,
# skipping the ones already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core
  libjpeg62-turbo-dev libspng-dev libexif-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    xdotool imagemagick libx11-dev libxtst-dev libxrandr-dev dbus-daemon openbox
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
