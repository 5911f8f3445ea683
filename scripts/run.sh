#!/usr/bin/env bash
# Builds Vitrine in release mode and shows the demo pictures, or the folder or picture
# given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVITRINE_TESTS=OFF -DVITRINE_BENCH=OFF
cmake --build build -j"$(nproc)"
exec build/vitrine "${1:-build/demo-pictures}"
