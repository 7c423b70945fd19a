#!/usr/bin/env bash
# The 64-bit Arm check: cross-builds the dsp library, its tests and the hash driver for aarch64
# (ONDREL_DSP_ONLY with cmake/aarch64-linux-gnu.cmake, GoogleTest built from /usr/src/googletest
# by the cross compiler), runs the tests under qemu-aarch64, then runs the hash driver under
# qemu and on this machine (its widest and its narrowest vector paths) and compares: every case
# must give the same bits. A difference fails, naming the first differing case.
#
#   scripts/arm64-check.sh <native build dir>     (the driver built there: tests/ondrel_cross_arch_hashes)
#
# ONDREL_AARCH64_BUILD_DIR (default <native build dir>/aarch64), ONDREL_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib/cross-check.sh

native_dir=${1:?usage: scripts/arm64-check.sh <native build dir>}
cross_dir=${ONDREL_AARCH64_BUILD_DIR:-$native_dir/aarch64}
jobs=${ONDREL_JOBS:-$(nproc)}
sysroot=/usr/aarch64-linux-gnu

cross_build "$cross_dir" "$root/cmake/aarch64-linux-gnu.cmake" "$jobs"
ctest --test-dir "$cross_dir" --output-on-failure --parallel "$jobs" -LE exhaustive --timeout 600

hashes=$cross_dir/cross-arch-hashes
mkdir -p "$hashes"
qemu-aarch64 -L "$sysroot" "$cross_dir/tests/ondrel_cross_arch_hashes" > "$hashes/aarch64.txt"
"$native_dir/tests/ondrel_cross_arch_hashes" > "$hashes/native.txt"
"$native_dir/tests/ondrel_cross_arch_hashes" --narrowest > "$hashes/native-narrowest.txt"

status=0
compare_hashes "$hashes/native.txt" "$hashes/aarch64.txt" || status=1
compare_hashes "$hashes/native-narrowest.txt" "$hashes/aarch64.txt" || status=1
exit $status
