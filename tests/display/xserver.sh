#!/usr/bin/env bash
# Runs a private Xorg server on the dummy video driver so that display tests see real RandR
# monitors: start it, lay its monitors out, stop it.
#
#   xserver.sh start :N WORKDIR            start (replacing a stale server on :N), default layout
#   xserver.sh layout :N WxH+X+Y [...]     one monitor per geometry, on DUMMY0, DUMMY1, ...
#   xserver.sh stop WORKDIR                stop the server started with this WORKDIR
set -euo pipefail

readonly XORG=${VITRINE_XORG:-/usr/lib/xorg/Xorg}
readonly DEFAULT_LAYOUT=(2560x1440+0+0 1080x1920+2560+0)
readonly OUTPUT_COUNT=16  # the dummy driver always offers DUMMY0..DUMMY15
readonly START_TIMEOUT_TENTHS=300
readonly STOP_TIMEOUT_TENTHS=100

die() {
  echo "xserver.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '5,7s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

# Prints the number of display ":N", or fails.
display_number() {
  [[ $1 =~ ^:([0-9]+)$ ]] || die "not a local display name: '$1' (expected :N)"
  echo "${BASH_REMATCH[1]}"
}

# True when an X server answers on display $1.
answers() {
  xrandr -d "$1" --current >/dev/null 2>&1
}

# True while the process exists and is not a zombie waiting to be reaped.
alive() {
  local state
  [[ -r /proc/$1/stat ]] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

# Reads the command line of process $1 into the array `args`; false when it is not Xorg.
xorg_args() {
  mapfile -d '' -t args <"/proc/$1/cmdline" 2>/dev/null || return 1
  [[ ${#args[@]} -gt 0 && $(basename "${args[0]}") == Xorg ]]
}

# True when the process is an Xorg server running on a config that uses the dummy driver,
# i.e. one of ours (from this or an earlier test run) that may be replaced.
is_dummy_xorg() {
  local -a args
  local i config=""
  xorg_args "$1" || return 1
  for ((i = 1; i + 1 < ${#args[@]}; i++)); do
    if [[ ${args[i]} == -config ]]; then
      config=${args[i + 1]}
      [[ $config == /* ]] || config=$(readlink -f "/proc/$1/cwd")/$config
    fi
  done
  [[ -n $config ]] && grep -qs 'Driver *"dummy"' "$config"
}

# Sends SIGTERM, then SIGKILL if the process is still there after a while.
terminate() {
  local pid=$1 tenths=0
  kill -TERM "$pid" 2>/dev/null || true
  while alive "$pid" && ((tenths < STOP_TIMEOUT_TENTHS)); do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if alive "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
    sleep 0.2
  fi
  ! alive "$pid" || die "could not stop process $pid"
}

# Stops whatever dummy server still holds display :N, e.g. after an interrupted test run.
clear_display() {
  local display=$1 number lock pid
  number=$(display_number "$display")
  lock=/tmp/.X${number}-lock
  pid=""
  if [[ -r $lock ]]; then
    pid=$(tr -dc '0-9' <"$lock")
  fi
  if [[ -n $pid ]] && alive "$pid"; then
    local -a args
    if is_dummy_xorg "$pid"; then
      echo "xserver.sh: replacing the stale server $pid on $display" >&2
      terminate "$pid"
    elif ! xorg_args "$pid" && ! answers "$display"; then
      # A crashed server's lock whose number now belongs to some other process.
      echo "xserver.sh: removing the stale lock $lock" >&2
      rm -f "$lock" || die "cannot remove the stale lock $lock"
    else
      die "display $display belongs to process $pid, which is not a dummy Xorg; pick another display"
    fi
  fi
  if answers "$display"; then
    die "a server answers on $display but its lock file names no process to stop"
  fi
}

write_config() {
  cat >"$1" <<'EOF'
# Written by xserver.sh: a headless server with the dummy driver's sixteen RandR outputs.
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection

Section "Device"
  Identifier "vitrine-dummy-card"
  Driver "dummy"
  VideoRam 256000
EndSection

Section "Monitor"
  Identifier "vitrine-dummy-monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection

Section "Screen"
  Identifier "vitrine-dummy-screen"
  Device "vitrine-dummy-card"
  Monitor "vitrine-dummy-monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
EOF
}

start() {
  [[ $# -eq 2 ]] || usage
  local display=$1 workdir=$2 pid tenths=0
  display_number "$display" >/dev/null
  mkdir -p "$workdir/xorg.conf.d"
  workdir=$(cd "$workdir" && pwd)
  clear_display "$display"
  write_config "$workdir/xorg.conf"
  # Xorg only accepts a config directory that holds a *.conf file.
  echo "# Keeps the machine's own xorg.conf.d snippets out of the test server." \
    >"$workdir/xorg.conf.d/00-vitrine.conf"
  rm -f "$workdir/xorg.pid"
  "$XORG" "$display" -noreset -nolisten tcp -config "$workdir/xorg.conf" \
    -configdir "$workdir/xorg.conf.d" -logfile "$workdir/xorg.log" \
    </dev/null >"$workdir/xorg.out" 2>&1 &
  pid=$!
  echo "$pid" >"$workdir/xorg.pid"
  until answers "$display"; do
    if ! alive "$pid"; then
      tail -n 20 "$workdir/xorg.out" >&2 || true
      die "Xorg exited during start-up; see $workdir/xorg.log"
    fi
    ((tenths < START_TIMEOUT_TENTHS)) || die "Xorg on $display did not answer in time"
    sleep 0.1
    tenths=$((tenths + 1))
  done
  layout "$display" "${DEFAULT_LAYOUT[@]}"
  echo "xserver.sh: Xorg $pid serves $display (log: $workdir/xorg.log)"
}

stop() {
  [[ $# -eq 1 ]] || usage
  local pidfile=$1/xorg.pid pid
  [[ -r $pidfile ]] || return 0
  pid=$(tr -dc '0-9' <"$pidfile")
  if [[ -n $pid ]] && alive "$pid" && is_dummy_xorg "$pid"; then
    terminate "$pid"
  fi
  rm -f "$pidfile"
}

layout() {
  [[ $# -ge 2 ]] || usage
  local display=$1
  shift
  (($# <= OUTPUT_COUNT)) || die "at most $OUTPUT_COUNT monitors"
  export DISPLAY=$display

  local -a widths=() heights=() xs=() ys=() args=()
  local geometry i right=0 bottom=0 name
  for geometry in "$@"; do
    [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] ||
      die "not a monitor geometry: '$geometry' (expected WxH+X+Y)"
    widths+=("${BASH_REMATCH[1]}")
    heights+=("${BASH_REMATCH[2]}")
    xs+=("${BASH_REMATCH[3]}")
    ys+=("${BASH_REMATCH[4]}")
  done

  # xrandr shifts every layout so that it starts at 0,0; refuse one it would move.
  local left=${xs[0]} top=${ys[0]}
  for ((i = 1; i < $#; i++)); do
    ((xs[i] < left)) && left=${xs[i]}
    ((ys[i] < top)) && top=${ys[i]}
  done
  ((left == 0 && top == 0)) || die "the leftmost monitor must be at x 0 and the topmost at y 0"

  for ((i = 0; i < $#; i++)); do
    local w=${widths[i]} h=${heights[i]}
    ((w > 0 && h > 0)) || die "empty monitor ${w}x${h}"
    name=vitrine_${w}x${h}
    # The mode stays defined after the first layout that used it: ignore "already exists".
    xrandr --newmode "$name" 60 "$w" "$w" "$w" "$w" "$h" "$h" "$h" "$h" >/dev/null 2>&1 || true
    xrandr --addmode "DUMMY$i" "$name" || die "cannot give DUMMY$i the mode $name"
    args+=(--output "DUMMY$i" --mode "$name" --pos "${xs[i]}x${ys[i]}" --rotate normal)
    ((i == 0)) && args+=(--primary)
    right=$((xs[i] + w > right ? xs[i] + w : right))
    bottom=$((ys[i] + h > bottom ? ys[i] + h : bottom))
  done
  for ((i = $#; i < OUTPUT_COUNT; i++)); do
    args+=(--output "DUMMY$i" --off)
  done
  xrandr --fb "${right}x${bottom}" "${args[@]}" || die "xrandr refused the layout $*"

  # An output lit for the first time still reads "disconnected", and GTK skips it, until a
  # client asks for the monitor list: this query does that, and checks the result.
  local monitors
  monitors=$(xrandr --listmonitors) || die "xrandr --listmonitors failed"
  for ((i = 0; i < $#; i++)); do
    grep -Eq "[+*]DUMMY$i ${widths[i]}/[0-9]+x${heights[i]}/[0-9]+\+${xs[i]}\+${ys[i]} " \
      <<<"$monitors " || die "DUMMY$i did not take ${widths[i]}x${heights[i]}+${xs[i]}+${ys[i]}:
$monitors"
  done
  [[ $(head -n 1 <<<"$monitors") == "Monitors: $#" ]] ||
    die "expected $# monitors, the server reports:
$monitors"
}

[[ $# -ge 1 ]] || usage
command=$1
shift
case $command in
  start) start "$@" ;;
  layout) layout "$@" ;;
  stop) stop "$@" ;;
  *) usage ;;
esac
