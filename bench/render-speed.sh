#!/usr/bin/env bash
# The offline renderer's speed against lilv's lv2apply running the LV2 plug-in, both on one
# processor core (taskset), on the same 60 s stereo input: ondrel-render at block sizes 1, 64
# and 512, with its meters and with --no-meters, and lv2apply (which runs the plug-in one
# sample at a time). Prints a table of the best of REPS runs, as multiples of real time.
#
#   bench/render-speed.sh BUILD_DIR [CORE] [REPS]
#
# Needs sox, lv2apply (lilv-utils) and taskset; BUILD_DIR holds a built ondrel-render and the
# LV2 bundle. ONDREL_RENDER_BEFORE names another ondrel-render (an earlier build) to measure in the
# same sitting, for a before-and-after table.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
core=${2:-0}
reps=${3:-3}
renderer=$build/tools/render/ondrel-render
bundle=$build/lv2/Ondrel.lv2
uri=https://ondrel.invalid/plugins/ondrel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/Ondrel.lv2"
export LV2_PATH=$work/lv2

"$renderer" --demo "$work/demo.wav" >/dev/null
sox "$work/demo-dry.wav" "$work/in.wav" repeat 7 2>/dev/null # 8 s and 7 more times: 64 s
seconds=$(soxi -D "$work/in.wav")

best() { # command...: the shortest wall-clock time of REPS runs, in seconds
    local b=
    for _ in $(seq "$reps"); do
        local start end t
        start=$(date +%s.%N)
        taskset -c "$core" "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}

row() { # label, command...
    local label=$1
    shift
    local t
    t=$(best "$@")
    printf '| %-44s | %8.2f s | %7.1fx |\n' "$label" "$t" "$(awk -v s="$seconds" -v t="$t" 'BEGIN { print s / t }')"
}

printf '| %-44s | %10s | %8s |\n' "on one core, ${seconds%.*} s stereo 48 kHz" "time" "speed"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "------------" "----------"
row "lv2apply, the LV2 (1-sample blocks)" lv2apply -i "$work/in.wav" -o "$work/lv2.wav" "$uri"
meters=(--no-meters)
"$renderer" --help | grep -q -- --no-meters || meters=()
before=${ONDREL_RENDER_BEFORE:-}
for block in 1 64 512; do
    if [ -n "$before" ]; then
        row "before: ondrel-render --block-size $block" "$before" "$work/in.wav" "$work/out.wav" --force --block-size "$block"
    fi
    row "ondrel-render --block-size $block" "$renderer" "$work/in.wav" "$work/out.wav" --force --block-size "$block"
    if [ ${#meters[@]} -gt 0 ]; then
        row "ondrel-render --block-size $block --no-meters" "$renderer" "$work/in.wav" "$work/out.wav" --force \
            --block-size "$block" "${meters[@]}"
    fi
done
