#!/usr/bin/env bash
# Builds Vitrine with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test: the unit tests, and the display tests on a virtual X server with several
# monitors that the test run starts and stops itself.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --test
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DVITRINE_SANITIZE=ON
cmake --build build-tests -j"$(nproc)"
cd build-tests
ctest --output-on-failure "$@"
