#!/usr/bin/env bash
# Runs the X servers of the wall tests, one private Xorg server per computer of the wall,
# each through tests/display/xserver.sh and laid out as the monitors given for it.
#
#   servers.sh start XSERVER_SH WORKDIR :N=WxH+X+Y[,WxH+X+Y...] [...]
#   servers.sh stop XSERVER_SH WORKDIR      stop every server started with this WORKDIR
set -euo pipefail

usage() {
  sed -n '5,6s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

start() {
  (($# >= 3)) || usage
  local script=$1 workdir=$2 server display layout
  shift 2
  mkdir -p "$workdir"
  for server in "$@"; do
    [[ $server =~ ^(:[0-9]+)=(.+)$ ]] || usage
    display=${BASH_REMATCH[1]}
    layout=${BASH_REMATCH[2]}
    # Each server's folder is named after its display, so that stop finds them all.
    "$script" start "$display" "$workdir/${display#:}"
    # shellcheck disable=SC2086 # the monitors of one layout, split at the commas
    "$script" layout "$display" ${layout//,/ }
    echo "servers.sh: $display laid out as $layout"
  done
}

stop() {
  (($# == 2)) || usage
  local script=$1 workdir=$2 folder status=0
  [[ -d $workdir ]] || return 0
  for folder in "$workdir"/*/; do
    [[ -d $folder ]] || continue
    "$script" stop "${folder%/}" || status=1
  done
  return "$status"
}

(($# >= 1)) || usage
command=$1
shift
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  *) usage ;;
esac
