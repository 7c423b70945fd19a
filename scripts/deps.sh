#!/usr/bin/env bash
# Installs the Debian packages a step needs, skipping those already present.
#   scripts/deps.sh build    compiler toolchain, the framework and its Linux libraries
#   scripts/deps.sh test     build + test tools (GoogleTest, X server, LV2 tools, sanitizer runtimes,
#                            the aarch64 cross compiler and qemu, the 64-bit Windows cross compiler
#                            and Wine)
#   scripts/deps.sh bench    build + Google Benchmark
#   scripts/deps.sh package  build + the Debian packaging tools (debhelper, lintian, validators)
#   scripts/deps.sh --list GROUP...   prints the packages of the groups, one a line, installing nothing
set -euo pipefail

list_only=""
if [ "${1:-}" = --list ]; then
    list_only=yes
    shift
fi

build_packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    lv2-dev
    libflac-dev
    libsndfile1-dev libebur128-dev
)
test_packages=(
    libgtest-dev
    desktop-file-utils appstream man-db
    xvfb xauth x11-utils matchbox-window-manager x11-apps imagemagick
    lilv-utils sordi jalv jackd2
    clang-19 libclang-rt-19-dev
    sox ffmpeg lame python3
    x42-plugins
    g++-aarch64-linux-gnu libc6-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user googletest
    g++-mingw-w64-x86-64-posix wine64
)
bench_packages=(libbenchmark-dev)
package_packages=(debhelper dpkg-dev lintian libxss1)

wanted=("${build_packages[@]}")
for group in "$@"; do
    case "$group" in
        build) ;;
        test) wanted+=("${test_packages[@]}") ;;
        bench) wanted+=("${bench_packages[@]}") ;;
        package) wanted+=("${package_packages[@]}") ;;
        *) echo "deps.sh: unknown group '$group' (build, test, bench, package)" >&2; exit 2 ;;
    esac
done

if [ -n "$list_only" ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
