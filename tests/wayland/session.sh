#!/usr/bin/env bash
# Runs a headless Wayland compositor (mutter) with two virtual monitors, 2560x1440 and
# 1080x1920, inside a private D-Bus session, for the Wayland tests.
#
#   session.sh RUNTIME_DIR NAME
#
# RUNTIME_DIR becomes XDG_RUNTIME_DIR and receives bus-address (the session bus) and
# compositor.pid (stop the compositor with SIGTERM to that pid; the bus goes with it).
# The compositor serves the Wayland display NAME.
set -euo pipefail
[[ $# -eq 2 ]] || {
  sed -n '5,9s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
runtime_dir=$1
name=$2
mkdir -p "$runtime_dir"
chmod 700 "$runtime_dir"
rm -f "$runtime_dir/bus-address" "$runtime_dir/compositor.pid"
export XDG_RUNTIME_DIR=$runtime_dir
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- bash -c '
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus-address"
  echo $$ >"$XDG_RUNTIME_DIR/compositor.pid"
  exec mutter --headless --wayland --no-x11 --wayland-display="$0" \
    --virtual-monitor 2560x1440 --virtual-monitor 1080x1920' "$name"
