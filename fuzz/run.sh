#!/usr/bin/env bash
# Builds the decoding fuzzer with clang in BUILD_DIR, writes its seed corpus, replays every
# saved input in fuzz/crashes/ and then fuzzes for SECONDS (60 unless given) on two
# processes: three quarters of the time the decoders, the rest the program's handling of
# what a decoding helper replies. Exits non-zero when a saved input or a new one crashes, leaks, runs out of
# memory or takes too long; a new one is kept in BUILD_DIR/findings/ under the run's time.
#
# usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$1"
build_dir="$(cd "$1" && pwd)"
seconds="${2:-60}"

# The limits every input is held to: ten seconds, 2 GiB resident.
limits=(-timeout=10 -rss_limit_mb=2048)
# Leaks inside the video decoders under libheif are theirs (fuzz/lsan.supp).
export LSAN_OPTIONS="suppressions=$fuzz_dir/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

CC=clang CXX=clang++ cmake -S "$fuzz_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$build_dir" -j2
fuzzer="$build_dir/decode_fuzzer"

seeds="$build_dir/seeds"
rm -rf "$seeds"
"$build_dir/write_seeds" "$seeds"
# Seeds of the formats beyond JPEG and PNG, made by their own tools: small, with and
# without alpha, lossy and lossless, an animation.
source_png="$build_dir/seed-source.png"
convert -size 32x24 gradient:'rgb(200,40,40)'-'rgb(40,40,200)' "$source_png"
convert "$source_png" "$seeds/gradient.webp"
convert "$source_png" -define webp:lossless=true "$seeds/lossless.webp"
convert -size 32x24 xc:none -fill 'rgb(40,170,60)' -draw 'rectangle 0,0 15,23' "$seeds/alpha.webp"
convert -delay 10 -size 16x12 xc:red xc:blue -loop 0 "$seeds/animated.webp"
convert "$source_png" "$seeds/gradient.heic"
convert -size 32x24 xc:none -fill 'rgb(40,170,60)' -draw 'rectangle 0,0 15,23' "$seeds/alpha.heic"
convert "$source_png" "$seeds/gradient.avif"
cjxl --quiet "$source_png" "$seeds/lossy.jxl" >/dev/null 2>&1
cjxl --quiet -d 0 "$source_png" "$seeds/lossless.jxl" >/dev/null 2>&1
rm -f "$source_png"

saved=()
for file in "$fuzz_dir/crashes"/*; do
  [[ -f "$file" && "$(basename "$file")" != README* ]] && saved+=("$file")
done
if ((${#saved[@]})); then
  echo "Replaying the ${#saved[@]} saved inputs of fuzz/crashes/"
  if ! "$fuzzer" "${limits[@]}" "${saved[@]}" >"$build_dir/replay.log" 2>&1; then
    cat "$build_dir/replay.log" >&2
    echo "fuzz: a saved input in fuzz/crashes/ fails again (log above)" >&2
    exit 1
  fi
fi

# The corpus grows from run to run in the build folder; the seeds are written anew. What a
# run finds stays in a folder of its own, with the run's log.
findings="$build_dir/findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$findings"

# The helpers' replies for one good picture of 64 × 48 with a copy of 7 × 5: the opening
# helper's opened (with the file), then the decoding helper's header, two images asked for
# and done (without a date taken).
reply_seeds="$build_dir/reply_seeds"
rm -rf "$reply_seeds"
mkdir -p "$reply_seeds"
printf '\x02\x20%b\x03\x08\x40\0\0\0\x30\0\0\0\x04\x09\x40\0\0\0\x30\0\0\0\0\x04\x09\x07\0\0\0\x05\0\0\0\0\x05\x25\x40\0\0\0\x30\0\0\0\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\x02\0\0\0\0' \
  "$(printf '\\x11%.0s' {1..32})" >"$reply_seeds/good_picture"

# fuzz NAME FUZZER SECONDS SEEDS: one fuzzer's run; its failure ends the script.
fuzz() {
  local name=$1 fuzzer=$2 time=$3 seeds=$4
  local corpus="$build_dir/corpus-$name" log="$build_dir/fuzz-$name.log" status=0
  mkdir -p "$corpus"
  echo "Fuzzing $name for $time s"
  "$fuzzer" "${limits[@]}" -fork=2 -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$time" -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  local found=("$findings"/*)
  if ((status != 0)) || [[ -e "${found[0]}" ]]; then
    cp "$log" "$findings/"
    tail -n 60 "$log" >&2
    echo "fuzz: the $name fuzzer failed (exit $status); the whole log is $findings/$(basename "$log")" >&2
    for file in "${found[@]}"; do
      # With -fork, libFuzzer also leaves an empty crash file beside a leak it reports.
      [[ -s "$file" || ${#found[@]} -eq 1 ]] || continue
      case "$(basename "$file")" in
        slow-unit-*) echo "fuzz: an input took 10 s or more: $file" >&2 ;;
        *) echo "fuzz: reproducer $file" >&2 ;;
      esac
      echo "  replay it with: $fuzzer $file" >&2
      echo "  once fixed, keep it as a regression input: cp $file $fuzz_dir/crashes/" >&2
    done
    exit 1
  fi
  grep -E '^(stat::|INFO: exiting|#[0-9]+: cov)' "$log" | tail -n 4 || true
}

reply_seconds=$((seconds / 4))
fuzz decoding "$fuzzer" $((seconds - reply_seconds)) "$seeds"
((reply_seconds > 0)) && fuzz replies "$build_dir/reply_fuzzer" "$reply_seconds" "$reply_seeds"
rmdir "$findings" 2>/dev/null || true
echo "fuzz: no crash, leak or timeout in $seconds s"
