#!/usr/bin/env bash
# Builds the decoding fuzzer with clang in BUILD_DIR, writes its seed corpus, replays every
# saved input in fuzz/crashes/ and then fuzzes for SECONDS (60 unless given) on two
# processes. Exits non-zero when a saved input or a new one crashes, leaks, runs out of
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

CC=clang CXX=clang++ cmake -S "$fuzz_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$build_dir" -j2
fuzzer="$build_dir/decode_fuzzer"

seeds="$build_dir/seeds"
rm -rf "$seeds"
"$build_dir/write_seeds" "$seeds"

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
corpus="$build_dir/corpus"
findings="$build_dir/findings/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$corpus" "$findings"
echo "Fuzzing for $seconds s"
status=0
"$fuzzer" "${limits[@]}" -fork=2 -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
  -max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1 \
  "$corpus" "$seeds" >"$build_dir/fuzz.log" 2>&1 || status=$?
found=("$findings"/*)
if ((status != 0)) || [[ -e "${found[0]}" ]]; then
  cp "$build_dir/fuzz.log" "$findings/"
  tail -n 60 "$build_dir/fuzz.log" >&2
  echo "fuzz: the decoding fuzzer failed (exit $status); the whole log is $findings/fuzz.log" >&2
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
rmdir "$findings" 2>/dev/null || true
grep -E '^(stat::|INFO: exiting|#[0-9]+: cov)' "$build_dir/fuzz.log" | tail -n 4 || true
echo "fuzz: no crash, leak or timeout in $seconds s"
