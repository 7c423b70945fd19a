#!/usr/bin/env bash
# Builds the saved-state fuzz target (clang-19, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in its own build directory and runs it for a bounded time, starting from the seeds in
# tests/fuzz/corpus. Any finding fails the script: a crash, a sanitizer report, a broken state
# rule, an input that takes too long or a leak. The input that caused it is kept in
# <build dir>/findings/ and can be replayed with: <build dir>/tests/fuzz/ondrel_state_fuzz <file>
#   scripts/fuzz.sh [seconds]    default 60 (or ONDREL_FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build test

seconds=${1:-${ONDREL_FUZZ_SECONDS:-60}}
build_dir=${ONDREL_FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${ONDREL_JOBS:-$(nproc)}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DONDREL_FUZZ=ON -DONDREL_BUILD_PLUGINS=OFF -DONDREL_BUILD_TESTS=OFF -DONDREL_BUILD_TOOLS=OFF
cmake --build "$build_dir" --parallel "$jobs" --target ondrel_state_fuzz

# New inputs go to the first directory, which lives in the build directory; the seeds stay as
# they are.
corpus="$build_dir/corpus"
findings="$build_dir/findings"
mkdir -p "$corpus" "$findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "Fuzzing setStateInformation for ${seconds} s"
"$build_dir/tests/fuzz/ondrel_state_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -dict=tests/fuzz/state.dict -artifact_prefix="$findings/" -print_final_stats=1 \
    "$corpus" tests/fuzz/corpus
