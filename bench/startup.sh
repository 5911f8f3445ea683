#!/usr/bin/env bash
# Time from starting the program to its first picture handed to a window: a 6000×4000
# photo-like JPEG against an 800×600 one, each in a folder of its own, on a private X
# server with one 1920×1080 monitor. The runs alternate between the two pictures; the
# medians and their ratio are printed.
#
#   bench/startup.sh BUILD_DIR [DISPLAY] [RUNS]      e.g. bench/startup.sh build-release :95 7
#
# The program logs "Picture WxH shown on monitor N" to standard output when it hands a
# picture to a window, with G_MESSAGES_DEBUG naming its log domain; the time is taken when
# that line is read.
#
# Then, when feh is installed, both programs are timed alike from outside by screen_timer
# (built beside the benchmarks), which watches the screen's middle row: start to first
# picture, and a key press (Space, "next" in both) to the next picture, each folder holding
# two photos of the size.
set -euo pipefail

readonly build_dir=$(realpath "${1:?usage: startup.sh BUILD_DIR [DISPLAY] [RUNS]}")
readonly display=${2:-:95}
readonly runs=${3:-7}
readonly here=$(dirname "$(realpath "$0")")
readonly viewer=$build_dir/vitrine
maker=$build_dir/tools/make_pictures

[[ -x $viewer ]] || { echo "startup.sh: no program at $viewer" >&2; exit 1; }
[[ -x $maker ]] || maker=$(find "$build_dir" -name make_pictures -type f -perm -u+x | head -n 1)
[[ -x $maker ]] || { echo "startup.sh: no make_pictures under $build_dir" >&2; exit 1; }

work=$(mktemp -d)
server_started=0
cleanup() {
  if ((server_started)); then "$here/../tests/display/xserver.sh" stop "$work/x" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/x" "$work/large" "$work/small"
"$maker" one "$work/large/photo.jpg" 6000 4000 --photo >/dev/null
"$maker" one "$work/large/photo2.jpg" 6000 4000 --photo --colour 4060a0 >/dev/null
"$maker" one "$work/small/photo.jpg" 800 600 --photo >/dev/null
"$maker" one "$work/small/photo2.jpg" 800 600 --photo --colour 4060a0 >/dev/null

"$here/../tests/display/xserver.sh" start "$display" "$work/x" >/dev/null
server_started=1
"$here/../tests/display/xserver.sh" layout "$display" 1920x1080+0+0 >/dev/null

# Starts the program on folder $1 and prints the milliseconds until its first picture.
first_picture_ms() {
  local start end="" line
  start=$EPOCHREALTIME
  coproc VIEWER { exec env DISPLAY="$display" G_MESSAGES_DEBUG=vitrine "$viewer" "$1" 2>/dev/null; }
  local viewer_pid=$VIEWER_PID
  while IFS= read -r -t 20 line <&"${VIEWER[0]}"; do
    if [[ $line == *"Picture "*" shown on monitor "* ]]; then
      end=$EPOCHREALTIME
      break
    fi
  done
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  [[ -n $end ]] || { echo "startup.sh: no picture shown for $1" >&2; exit 1; }
  # EPOCHREALTIME is seconds with six decimals.
  echo $(((${end/./} - ${start/./}) / 1000))
}

median() {
  printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}

# One start to warm the file cache and the toolkit's own files.
first_picture_ms "$work/small" >/dev/null
first_picture_ms "$work/large" >/dev/null

# The floor: libjpeg-turbo's own decoder at 1/8 scale on the same file, the entropy
# decoding that no scale avoids.
floor_ms() {
  local start=$EPOCHREALTIME
  djpeg -scale 1/8 -outfile /dev/null "$work/large/photo.jpg"
  local end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}) / 1000))
}
have_djpeg=0
command -v djpeg >/dev/null && have_djpeg=1

large=()
small=()
floor=()
for ((run = 0; run < runs; ++run)); do
  large+=("$(first_picture_ms "$work/large")")
  small+=("$(first_picture_ms "$work/small")")
  if ((have_djpeg)); then floor+=("$(floor_ms)"); fi
done

large_ms=$(median "${large[@]}")
small_ms=$(median "${small[@]}")
echo "6000x4000 photo: ${large[*]} ms; median $large_ms ms"
echo "800x600 photo:   ${small[*]} ms; median $small_ms ms"
awk -v l="$large_ms" -v s="$small_ms" \
  'BEGIN { printf "ratio 6000x4000 / 800x600: %.2f (difference %d ms)\n", l / s, l - s }'
if ((have_djpeg)); then
  floor_median=$(median "${floor[@]}")
  echo "djpeg -scale 1/8 on the 6000x4000 photo: ${floor[*]} ms; median $floor_median ms"
  awk -v l="$large_ms" -v s="$small_ms" -v f="$floor_median" \
    'BEGIN { printf "time the large photo adds / the 1/8 floor: %.2f\n", (l - s) / f }'
else
  echo "(djpeg from libjpeg-turbo-progs is not installed: no floor measured)"
fi

# Both programs read off the screen. Vitrine's timer is set long so that only the key steps.
timer=$build_dir/bench/screen_timer
if [[ ! -x $timer ]] || ! command -v feh >/dev/null; then
  echo "(feh or $timer missing: no comparison read off the screen)"
  exit 0
fi

# Runs screen_timer on folder $1 with the program and options that follow; appends the
# times to the arrays named by $2 (first picture) and $3 (step after Space).
time_on_screen() {
  local folder=$1 first_name=$2 step_name=$3 output
  shift 3
  output=$(DISPLAY="$display" "$timer" --key space -- "$@" "$folder") ||
    { echo "startup.sh: screen_timer failed on $*" >&2; exit 1; }
  local -n first_times=$first_name step_times=$step_name
  first_times+=("$(awk '$1 == "first_ms" { printf "%d", $2 }' <<<"$output")")
  step_times+=("$(awk '$1 == "step_ms" { printf "%d", $2 }' <<<"$output")")
}

vitrine=("$viewer" --interval=600)
fehs=(feh --fullscreen)
unused=()
time_on_screen "$work/large" unused unused "${vitrine[@]}"
time_on_screen "$work/large" unused unused "${fehs[@]}"
v_large=() v_small=() v_step=() f_large=() f_small=() f_step=()
for ((run = 0; run < runs; ++run)); do
  time_on_screen "$work/large" v_large v_step "${vitrine[@]}"
  time_on_screen "$work/large" f_large f_step "${fehs[@]}"
  time_on_screen "$work/small" v_small unused "${vitrine[@]}"
  time_on_screen "$work/small" f_small unused "${fehs[@]}"
done

echo
echo "Read off the screen, against feh --fullscreen (medians of $runs):"
report() {
  local name=$1 vitrine_ms feh_ms
  shift
  local -n vitrine_times=$1 feh_times=$2
  vitrine_ms=$(median "${vitrine_times[@]}")
  feh_ms=$(median "${feh_times[@]}")
  awk -v n="$name" -v v="$vitrine_ms" -v f="$feh_ms" \
    'BEGIN { printf "%-30s Vitrine %4d ms, feh %4d ms: %.2f of feh'"'"'s\n", n, v, f, v / f }'
}
report "first picture, 6000x4000:" v_large f_large
report "first picture, 800x600:" v_small f_small
report "next picture after Space:" v_step f_step
