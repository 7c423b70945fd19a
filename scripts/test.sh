#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, the Debian
# package's build and checks and the sanitizer runs of scripts/sanitizers.sh included. It leaves
# the system as it was: the package is checked unpacked into a temporary folder, not installed
# (CI=1 or ONDREL_PACKAGE_INSTALL=1 installs and purges it, scripts/package-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build test

build_dir=${ONDREL_BUILD_DIR:-$root/build}
jobs=${ONDREL_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$jobs"

scripts/with-display.sh ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 600

# The dsp library cross-built for aarch64 and run under qemu: its tests, and the same bits as here.
ONDREL_JOBS=$jobs scripts/arm64-check.sh "$build_dir"

# The sanitizer builds and runs belong to the suite; ONDREL_SKIP_SANITIZERS=1 leaves them out
# of a quick local run.
if [ "${ONDREL_SKIP_SANITIZERS:-0}" != 1 ]; then
    ONDREL_SANITIZER_BUILD_ROOT=${ONDREL_SANITIZER_BUILD_ROOT:-$build_dir} scripts/sanitizers.sh
fi

# The Debian package: built, checked and its contents used from a temporary root, or where CI is
# set installed with apt-get, used from /usr and purged (scripts/package-test.sh).
# ONDREL_SKIP_PACKAGE=1 leaves it out.
if [ "${ONDREL_SKIP_PACKAGE:-0}" != 1 ]; then
    scripts/deps.sh package
    ONDREL_BUILD_DIR="$build_dir" ONDREL_JOBS="$jobs" scripts/package-test.sh
fi

# The dsp library cross-built for 64-bit Windows and run under Wine: its tests, and the same bits
# as here (scripts/windows-check.sh).
ONDREL_JOBS=$jobs scripts/windows-check.sh "$build_dir"
