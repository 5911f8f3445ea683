#!/usr/bin/env bash
# Runs a headless sway (wlroots) with two outputs set up by CONFIG, for the Wayland tests.
#
#   sway_session.sh RUNTIME_DIR CONFIG
#
# RUNTIME_DIR becomes XDG_RUNTIME_DIR and receives the Wayland socket (wayland-1) and sway's
# IPC socket (sway-ipc.*.sock). sway refuses to run as root: started as root, it runs as
# the unprivileged user vitrine-sway, made here on first use; clients running as root
# reach its sockets all the same. The compositor keeps the process id this script started
# with, so killing that process stops it.
set -euo pipefail
[[ $# -eq 2 ]] || {
  sed -n '5,11s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
runtime_dir=$1
config=$2
mkdir -p "$runtime_dir"
chmod 700 "$runtime_dir"
rm -f "$runtime_dir"/wayland-* "$runtime_dir"/sway-ipc.*
environment=(
  XDG_RUNTIME_DIR="$runtime_dir" HOME="$runtime_dir" PATH=/usr/bin:/bin
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
)
if [[ $(id -u) -ne 0 ]]; then
  exec env -i "${environment[@]}" sway -c "$config"
fi
user=vitrine-sway
id -u "$user" >/dev/null 2>&1 ||
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
  id -u "$user" >/dev/null
chown "$user:" "$runtime_dir"
exec setpriv --reuid="$user" --regid="$user" --clear-groups \
  env -i "${environment[@]}" sway -c "$config"
