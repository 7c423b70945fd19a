#!/usr/bin/env bash
# The 64-bit Windows check: cross-builds the dsp library, its tests and the hash driver with
# MinGW-w64 (ONDREL_DSP_ONLY with cmake/x86_64-w64-mingw32.cmake, GoogleTest built from
# /usr/src/googletest by the cross compiler), runs the tests under wine64, then runs the hash
# driver under wine64 (its widest and its narrowest vector paths) and compares both with this
# machine's: every case must give the same bits. A difference fails, naming the first differing
# case.
#
#   scripts/windows-check.sh <native build dir>     (the driver built there: tests/ondrel_cross_arch_hashes)
#
# ONDREL_WINDOWS_BUILD_DIR (default <native build dir>/windows), ONDREL_JOBS.
#
# Wine gets a prefix, a home and a server of its own in a temporary folder: nothing is written to
# the user's home, and the server (with the services it started) is stopped and the folder
# removed on exit. Every Wine run is bounded in time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib/cross-check.sh

native_dir=${1:?usage: scripts/windows-check.sh <native build dir>}
cross_dir=${ONDREL_WINDOWS_BUILD_DIR:-$native_dir/windows}
jobs=${ONDREL_JOBS:-$(nproc)}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

cross_build "$cross_dir" "$root/cmake/x86_64-w64-mingw32.cmake" "$jobs"

wine_dir=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-wine.XXXXXX")
# The server's socket folder goes under TMPDIR too. Set before the clean-up can run, so that it
# never stops a server of another prefix.
export WINEPREFIX=$wine_dir/prefix HOME=$wine_dir/home XDG_CONFIG_HOME=$wine_dir/home/.config \
       XDG_DATA_HOME=$wine_dir/home/.local/share XDG_CACHE_HOME=$wine_dir/home/.cache TMPDIR=$wine_dir/tmp
stop_wine() {
    timeout 60 "$wineserver" -k > /dev/null 2>&1 || true
    timeout 60 "$wineserver" -w > /dev/null 2>&1 || true
    rm -rf "$wine_dir"
}
trap stop_wine EXIT
mkdir -p "$wine_dir/home" "$wine_dir/prefix" "$wine_dir/tmp"
# No messages, no menu entries or file associations, no offer to install .NET or the HTML engine,
# no window.
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

# The server is kept running (-p) and the prefix made before any test runs: the services Wine
# starts with its first program then stay up, instead of being started again by a test's run
# and holding on to ctest's output pipe. Their output goes to the folder's logs.
if ! "$wineserver" -p < /dev/null > "$wine_dir/wineserver.log" 2>&1; then
    echo "windows-check: the Wine server did not start:" >&2
    cat "$wine_dir/wineserver.log" >&2
    exit 1
fi
if ! timeout 300 "$wine" wineboot --init < /dev/null > "$wine_dir/wineboot.log" 2>&1; then
    echo "windows-check: wineboot failed or timed out:" >&2
    cat "$wine_dir/wineboot.log" >&2
    exit 1
fi

ctest --test-dir "$cross_dir" --output-on-failure --parallel "$jobs" -LE exhaustive --timeout 300

hashes=$cross_dir/cross-arch-hashes
mkdir -p "$hashes"
timeout 300 "$wine" "$cross_dir/tests/ondrel_cross_arch_hashes.exe" < /dev/null > "$hashes/windows.txt"
timeout 300 "$wine" "$cross_dir/tests/ondrel_cross_arch_hashes.exe" --narrowest < /dev/null > "$hashes/windows-narrowest.txt"
"$native_dir/tests/ondrel_cross_arch_hashes" > "$hashes/native.txt"

status=0
compare_hashes "$hashes/native.txt" "$hashes/windows.txt" || status=1
compare_hashes "$hashes/native.txt" "$hashes/windows-narrowest.txt" || status=1
exit $status
