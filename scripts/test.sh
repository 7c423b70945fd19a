#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build test

build_dir=${ONDREL_BUILD_DIR:-$root/build}
jobs=${ONDREL_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"

scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600
