#!/usr/bin/env bash
# The JUCE 8 check: installs JUCE 8.0.12 from its source archive (no network) into a temporary
# prefix, builds the whole project against it in a build directory of its own with every
# compiler warning an error, runs the tests but the exhaustive sweep, and compares what the
# JUCE 8 build writes with what the JUCE 7 build (Debian's 7.0.5, made before) writes: the LV2
# bundle's Turtle, a saved state and the demo render must be byte-identical. A difference fails,
# naming the file.
#
#   scripts/juce8-check.sh <JUCE 7 build dir>     (the tools and the LV2 bundle built there)
#
# ONDREL_JUCE8_ARCHIVE  the framework's source archive (default ../shared/juce/JUCE-8.0.12.tar.xz
#                       beside the project root)
# ONDREL_JUCE8_BUILD_DIR  the project's JUCE 8 build (default <JUCE 7 build dir>/juce8); the
#                       framework is installed under it too (juce-prefix), once per archive
# ONDREL_JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

juce7_dir=${1:?usage: scripts/juce8-check.sh <JUCE 7 build dir>}
juce7_dir=$(cd "$juce7_dir" && pwd)
archive=${ONDREL_JUCE8_ARCHIVE:-$root/../shared/juce/JUCE-8.0.12.tar.xz}
build_dir=${ONDREL_JUCE8_BUILD_DIR:-$juce7_dir/juce8}
jobs=${ONDREL_JOBS:-$(nproc)}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

# The framework, installed once: the prefix is kept with a stamp naming the archive it came from.
prefix=$build_dir/juce-prefix
stamp="$(basename "$archive") $(stat -c '%s %Y' "$archive")"
if [ "$(cat "$prefix/.installed-from" 2>/dev/null)" != "$stamp" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    tar -C "$work" -xJf "$archive"
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    rm -rf "$prefix"
    cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/configure.log" \
        || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build" --target install --parallel "$jobs" > "$work/install.log" \
        || { cat "$work/install.log"; exit 1; }
    echo "$stamp" > "$prefix/.installed-from"
    rm -rf "$work"
    trap - EXIT
fi

# The project against it. Warnings are errors, and the log is searched besides, so that a
# warning no flag turns into an error (a linker's, say) fails too.
cmake -S . -B "$build_dir/project" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TESTS=ON \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > "$build_dir/configure.log" \
    || { cat "$build_dir/configure.log"; exit 1; }
if ! cmake --build "$build_dir/project" --parallel "$jobs" > "$build_dir/build.log" 2>&1; then
    grep -a -v '^/usr/bin/' "$build_dir/build.log" | tail -n 60
    echo "juce8-check: the build against JUCE 8 failed (log: $build_dir/build.log)"
    exit 1
fi
warnings=$(grep -a -c 'warning:' "$build_dir/build.log" || true)
if [ "$warnings" != 0 ]; then
    grep -a 'warning:' "$build_dir/build.log" | head -n 20
    echo "juce8-check: $warnings compiler warnings against JUCE 8"
    exit 1
fi
echo "juce8-check: built against JUCE 8 with 0 warnings"

scripts/with-display.sh ctest --test-dir "$build_dir/project" --output-on-failure --parallel "$jobs" \
    -LE exhaustive --timeout 600

# The same files from both builds. The state is a render's with a preset and settings of both
# kinds (levels, switches), so that most of them are off their defaults.
compare_dir=$build_dir/compare
rm -rf "$compare_dir"
outputs() {
    local from=$1 to=$2
    mkdir -p "$to"
    cp "$from"/lv2/Ondrel.lv2/*.ttl "$to"/
    (cd "$to" && "$from/tools/render/ondrel-render" --demo demo.wav --save-state state.xml --preset "Smooth 6dB" \
        --set gain=4.5 --set trim=-1.5 --set "zero guard=off" --set gain_compensation=on > /dev/null)
}
outputs "$juce7_dir" "$compare_dir/juce7"
outputs "$build_dir/project" "$compare_dir/juce8"

status=0
count=0
for file in "$compare_dir"/juce7/*; do
    name=$(basename "$file")
    count=$((count + 1))
    if ! cmp -s "$file" "$compare_dir/juce8/$name"; then
        echo "juce8-check: $name differs between the JUCE 7 and the JUCE 8 build ($compare_dir)"
        status=1
    fi
done
[ "$count" -ge 5 ] || { echo "juce8-check: only $count files to compare"; exit 1; }
[ $status = 0 ] && echo "juce8-check: $count files byte-identical between the JUCE 7 and the JUCE 8 build"
exit $status
