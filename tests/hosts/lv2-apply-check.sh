#!/usr/bin/env bash
# The LV2 plug-in in an offline host nobody here wrote: lilv's lv2apply renders the renderer's
# demo signal through the plug-in, and the file must equal, bit for bit, what ondrel-render
# makes of it with the processor directly (without latency compensation, as lv2apply has none).
#
#   lv2-apply-check.sh RENDERER WAV_EQUAL BUNDLE URI CHANNELS
#
# lv2apply processes from the file's first sample, the renderer after a silent pre-roll: with
# "gain" away from its default the two agree only if a fresh instance starts at the gain.
set -euo pipefail

renderer=${1:?ondrel-render}
wav_equal=${2:?ondrel_wav_equal}
bundle=$(cd "${3:?bundle}" && pwd)
uri=${4:?uri}
channels=${5:?channels}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH=$work/lv2

"$renderer" --demo "$work/demo.wav" >/dev/null
input=$work/demo-dry.wav
if [ "$channels" -eq 1 ]; then
    sox "$input" -e floating-point -b 32 "$work/mono.wav" remix 1 vol 0.7
    input=$work/mono.wav
fi

# A preset's port values as the bundle gives them to hosts: "-c SYMBOL VALUE" pairs.
preset_controls() { # preset slug
    sordi "$bundle/presets.ttl" | awk -v preset="<$uri/presets/$1>" '
        $1 == preset && $2 == "<http://lv2plug.in/ns/lv2core#port>" { port[$3] = 1 }
        $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { symbol[$1] = $3; gsub(/"/, "", symbol[$1]) }
        $2 == "<http://lv2plug.in/ns/ext/presets#value>" { value[$1] = $3; sub(/^"/, "", value[$1]); sub(/".*/, "", value[$1]) }
        END { for (p in port) print "-c", symbol[p], value[p] }'
}

failures=0
run_case() { # name, lv2apply arguments (one string), ondrel-render arguments...
    local name=$1 controls=$2
    shift 2
    # shellcheck disable=SC2086
    lv2apply -i "$input" -o "$work/$name-lv2.wav" $controls "$uri" >/dev/null
    "$renderer" "$input" "$work/$name-direct.wav" --no-latency-compensation "$@" >/dev/null
    if "$wav_equal" "$work/$name-direct.wav" "$work/$name-lv2.wav"; then
        echo "$name: equal"
    else
        echo "$name: lv2apply ($controls) differs from ondrel-render $*" >&2
        failures=$((failures + 1))
    fi
}

smooth6=$(preset_controls smooth-6db | tr '\n' ' ')
[ "$(wc -w <<<"$smooth6")" -eq 9 ] || { echo "the preset smooth-6db has not three port values: $smooth6" >&2; exit 1; }

run_case defaults ""
run_case preset "$smooth6" --preset "Smooth 6dB"
run_case switches_and_output "-c shape 0.25 -c crop 40 -c gain_compensation 1 -c digital_clip 0 -c trim -1.5 -c out -4.5" \
    --set shape=0.25 --set crop=40 --set gain_compensation=1 --set digital_clip=0 --set trim=-1.5 --set out=-4.5
run_case gain "-c gain 12" --set gain=12
run_case gain_cut "-c gain -9.5 -c gain_compensation 1" --set gain=-9.5 --set gain_compensation=1

[ $failures -eq 0 ] || exit 1
