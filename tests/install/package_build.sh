#!/usr/bin/env bash
# Configures the build that README.md gives for making the Debian package, in a fresh
# folder, as on a machine without the test and benchmark libraries: CMake is told that
# GoogleTest and Google Benchmark cannot be found, so anything in that build that asks for
# them fails the check.
# Usage: package_build.sh CMAKE SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/checks.sh"
cmake=$1 source_dir=$2

# The README's configure line, "cmake -S . -B build OPTIONS...", its options taken as given.
line=$(grep -m1 -E '^cmake -S \. -B build( |$)' "$source_dir/README.md") ||
  fail "README.md gives no 'cmake -S . -B build' line"
read -r -a words <<<"$line"
options=()
for word in "${words[@]:5}"; do
  [[ "$word" == "&&" ]] && break
  options+=("$word")
done
for wanted in -DVITRINE_TESTS=OFF -DVITRINE_BENCH=OFF; do
  [[ " ${options[*]} " == *" $wanted "* ]] || fail "the README's package build lacks $wanted: $line"
done

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
log=$("$cmake" -S "$source_dir" -B "$build" "${options[@]}" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1) ||
  fail "the README's package build does not configure without GoogleTest and Google Benchmark:"$'\n'"$log"
echo "the package build (${options[*]}) configures without the test and benchmark libraries"
