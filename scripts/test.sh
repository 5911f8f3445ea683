#!/usr/bin/env bash
# Builds Vitrine with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, and the display tests on a virtual X server with several
# monitors that the test run starts and stops itself. Arguments go to that run's ctest.
# Then builds the unit tests with ThreadSanitizer, which cannot share a build with
# AddressSanitizer, and runs them all again: the loading service's workers, the folder
# watch and decoding on several threads. The first race reported fails the run. Last, the
# plain build without decoding helpers, which decodes in the program, and its unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DVITRINE_SANITIZE=ON
cmake --build build-tests -j"$(nproc)"
(cd build-tests && ctest --output-on-failure "$@")

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVITRINE_TSAN=ON -DVITRINE_BENCH=OFF
cmake --build build-tsan -j"$(nproc)" --target vitrine_unit_tests
# GSlice's per-thread caches pass memory between threads behind the sanitizer's back;
# plain malloc lets it follow every block.
(cd build-tsan &&
  G_SLICE=always-malloc TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -L unit)

cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Debug -DVITRINE_HELPERS=OFF -DVITRINE_BENCH=OFF
cmake --build build-plain -j"$(nproc)" --target vitrine vitrine_unit_tests
(cd build-plain && ctest --output-on-failure -L unit)
