#!/usr/bin/env bash
# Builds the decoding fuzzer with clang in BUILD_DIR, writes its seed corpus, replays every
# saved input in fuzz/crashes/ and then fuzzes for SECONDS (60 unless given) on two
# processes: a quarter of the time the program's handling of what a decoding helper
# replies, a sixth the documents a wall's machines read from the broker, the rest the
# decoders. Exits non-zero when a saved input or a new one crashes, leaks, runs out of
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

# A document of each type a wall's machines exchange, and plain-text commands, one a line.
wall_seeds="$build_dir/wall_seeds"
rm -rf "$wall_seeds"
mkdir -p "$wall_seeds"
number=0
while IFS= read -r line; do
  number=$((number + 1))
  printf '%s' "$line" >"$wall_seeds/document-$number"
done <<'EOF'
{"v":1,"type":"machine","machine":"left","monitors":[{"id":1,"width":1920,"height":1080,"scale":1,"profile":"","x":0,"y":0},{"id":2,"width":3840,"height":2160,"scale":2,"profile":"Dell U2720Q","x":1920,"y":-120}]}
{"v":1,"type":"leader","machine":"left","claimed_us":1700000000123456}
{"v":1,"type":"orders","at_us":1700000000500000,"orders":[{"kind":"present","monitor":1,"file":{"path":"holidays/beach 01.jpg","size":123456,"modified_us":1690000000000000},"fitted":{"width":1920,"height":1280},"area":{"x":-960,"y":0,"width":3840,"height":1280},"caption":"The beach \u00e9","name":"beach 01.jpg","colour":"#102030","blurred":true,"fade_ms":400},{"kind":"clear","monitor":2,"area":{"x":0,"y":0,"width":10,"height":10},"fade_ms":0},{"kind":"clear","monitor":2,"fade_ms":250}]}
{"v":1,"type":"orders","at_us":0,"orders":[{"kind":"captions","monitor":1,"on":true},{"kind":"finish-fade","monitor":1},{"kind":"scroll","monitor":1,"dx":-12.5,"dy":0.33333333333333331},{"kind":"options","monitor":2,"on":false},{"kind":"notice","monitor":1,"text":"Paused"},{"kind":"standing-notice","monitor":1,"text":"No pictures in\nthe folder"}]}
{"v":1,"type":"missing","machine":"right","monitor":2,"path":"holidays/beach 01.jpg"}
{"v":1,"type":"action","machine":"right","monitor":1,"action":"next"}
{"v":1,"type":"action","machine":"right","monitor":0,"action":"show","argument":"summer/2023"}
{"v":1,"type":"state","current":"a/b.jpg","mode":2,"playing":false,"shown":[{"machine":"left","monitor":1,"path":"a/b.jpg"},{"machine":"right","monitor":1,"path":"c.png"}]}
next
mode 2
show morning/light.jpg
EOF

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
wall_seconds=$((seconds / 6))
fuzz decoding "$fuzzer" $((seconds - reply_seconds - wall_seconds)) "$seeds"
((reply_seconds > 0)) && fuzz replies "$build_dir/reply_fuzzer" "$reply_seconds" "$reply_seeds"
((wall_seconds > 0)) && fuzz wall-messages "$build_dir/wall_message_fuzzer" "$wall_seconds" \
  "$wall_seeds"
rmdir "$findings" 2>/dev/null || true
echo "fuzz: no crash, leak or timeout in $seconds s"
