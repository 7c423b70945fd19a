#!/usr/bin/env bash
# Checks of the built LV2 bundle with the LV2 tools a packager would use.
#
#   lv2-bundle-check.sh validate BUNDLE      sord_validate of the bundle's Turtle against the LV2
#                                            vocabularies installed under /usr/lib/lv2: no finding
#   lv2-bundle-check.sh describe BUNDLE URI NAME CHANNELS VERSION
#                                            what lv2info (an LV2 host's view) reads: name, class,
#                                            licence, version (minor.micro of the project's
#                                            major.minor.micro), the eight controls with ranges
#                                            and units, the latency and enabled ports, the audio
#                                            ports, the presets
set -euo pipefail

mode=${1:?mode}
bundle=${2:?bundle}
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 1; }
bundle=$(cd "$bundle" && pwd)

# The LV2 vocabularies: the Turtle files that Debian's lv2-dev installs under /usr/lib/lv2 (the
# core and its extensions, and the doap/foaf schemas). Other vendors' plug-in bundles installed
# on the machine describe no vocabulary, and their findings are not ours.
schema_files() {
    dpkg-query -L lv2-dev | grep '^/usr/lib/lv2/[^/]*\.lv2/.*\.ttl$' | sort
}

validate() {
    local schemas output status=0
    mapfile -t schemas < <(schema_files)
    for want in core.lv2/lv2core.ttl units.lv2/units.ttl ui.lv2/ui.ttl presets.lv2/presets.ttl schemas.lv2/doap.ttl; do
        printf '%s\n' "${schemas[@]}" | grep -qF "/$want" || { echo "no LV2 vocabulary $want under /usr/lib/lv2 (package lv2-dev)" >&2; exit 1; }
    done
    output=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || status=$?
    echo "$output"
    if [ $status -ne 0 ] || grep -qE '^(error|warning): ' <<<"$output"; then
        echo "sord_validate reported findings (exit status $status)" >&2
        exit 1
    fi
    echo "No findings against the ${#schemas[@]} LV2 vocabulary files."
}

# A folder (in the work folder) with the build tree's bundle and the LV2 vocabularies only, for
# lilv's tools: no installed copy of the plug-in and no other vendor's bundle takes part.
isolated_lv2_path() {
    local dir=$work/lv2 vocabulary
    mkdir -p "$dir"
    ln -s "$bundle" "$dir/$(basename "$bundle")"
    schema_files | sed -n 's|^\(/usr/lib/lv2/[^/]*\.lv2\)/.*|\1|p' | sort -u | while read -r vocabulary; do
        ln -s "$vocabulary" "$dir/$(basename "$vocabulary")"
    done
    echo "$dir"
}

# The eight controls as a host must see them, in port order: symbol, name, minimum, maximum,
# default (as lv2info prints them), unit ("-" for none), switch or not.
expected_controls() {
    cat <<'EOF2'
gain|Gain|-24.000000|24.000000|0.000000|db|no
shape|Shape|-1.000000|1.000000|0.000000|-|no
size|Soft|0.000000|12.000000|3.340000|db|no
crop|Hard|0.000000|100.000000|10.000000|pc|no
gain_compensation|Gain Compensation|0.000000|1.000000|0.000000|-|yes
trim|Trim|-3.000000|0.000000|0.000000|db|no
digital_clip|Zero Guard|0.000000|1.000000|1.000000|-|yes
out|Out|-6.000000|0.000000|0.000000|db|no
EOF2
}

expected_presets() {
    printf '%s\n' "Converter 3dB" "Converter 6dB" "Smooth 3dB" "Smooth 6dB"
}

describe() {
    local uri=${3:?uri} name=${4:?name} channels=${5:?channels} version=${6:?version} lv2_path info
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    lv2_path=$(isolated_lv2_path)
    info=$(LV2_PATH="$lv2_path" lv2info "$uri")
    echo "$info"

    local failures=0
    fail() { echo "$1" >&2; failures=$((failures + 1)); }
    expect() { # description, extended regular expression the output must match (one line)
        grep -Eq -- "$2" <<<"$info" || fail "MISSING: $1"
    }
    expect "the plug-in's name" "^[[:space:]]*Name:[[:space:]]+$name\$"
    expect "the waveshaper plug-in class" '^[[:space:]]*Class:[[:space:]]+Waveshaper Plugin$'
    expect "the maintainer" '^[[:space:]]*Author:[[:space:]]+Ondrel$'
    expect "the bundle from the build tree" "^[[:space:]]*Bundle:[[:space:]]+file://$lv2_path/$(basename "$bundle")/?\$"
    expect "the X11 window" '^[[:space:]]*Class:[[:space:]]+http://lv2plug.in/ns/extensions/ui#X11UI$'
    if grep -qE '^[[:space:]]*Required Features:' <<<"$info"; then
        fail "UNEXPECTED: required features (the plug-in needs none)"
    fi

    # Ports as records: index, then the types, designation and properties joined by spaces.
    local ports
    ports=$(awk '
        /^\tPort [0-9]+:/ { if (port != "") print port " "; port = $2; key = ""; next }
        port == "" { next }
        /^\t\t[A-Za-z][A-Za-z ]*:/ { line = $0; sub(/^\t\t/, "", line); key = line; sub(/:.*/, "", key); sub(/^[^:]*:[ \t]*/, "", line); port = port " " key "=" line; next }
        /^\t\t[ \t]+[^ \t]/ { line = $0; gsub(/^[ \t]+/, "", line); port = port " " key "=" line; next }
        END { if (port != "") print port " " }' <<<"$info")

    local lv2='http://lv2plug.in/ns/lv2core#'
    local pg='http://lv2plug.in/ns/ext/port-groups#'
    count() { grep -c -E -- "$1" <<<"$ports" || true; }
    has() { # record, wanted fields...
        local record=$1 want
        shift
        for want in "$@"; do
            grep -qF -- " $want " <<<"$record" || fail "MISSING: port ${record%% *}: $want"
        done
    }

    local latencyPort
    latencyPort=$(sed -nE 's/^[[:space:]]*Has latency:[[:space:]]+yes, reported by port ([0-9]+)$/\1/p' <<<"$info")
    if [ -z "$latencyPort" ]; then
        fail "MISSING: a latency port"
    else
        has "$(grep -E "^$latencyPort:" <<<"$ports" || echo "$latencyPort:")" "Type=${lv2}ControlPort" "Type=${lv2}OutputPort" \
            "Designation=${lv2}latency" "Properties=${lv2}reportsLatency" "Properties=${lv2}integer"
    fi

    # Units as lilv reads them, from the description it writes of the plug-in: symbol -> unit.
    local described units
    described=$work/described.ttl
    LV2_PATH="$lv2_path" lv2info -p "$described" "$uri" >/dev/null
    units=$(sordi "$described" | awk '
        $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { symbol[$1] = $3; gsub(/"/, "", symbol[$1]) }
        $2 == "<http://lv2plug.in/ns/extensions/units#unit>" { unit[$1] = $3; sub(/.*#/, "", unit[$1]); sub(/>$/, "", unit[$1]) }
        END { for (s in symbol) print symbol[s] "=" ((s in unit) ? unit[s] : "-") }')

    # Licence and version, from the same description.
    local triples minor micro
    triples=$(sordi "$described")
    IFS=. read -r _ minor micro <<<"$version"
    for want in "<http://usefulinc.com/ns/doap#license> <https://spdx.org/licenses/GPL-3.0-or-later>" \
                "<http://lv2plug.in/ns/lv2core#minorVersion> \"$minor\"" "<http://lv2plug.in/ns/lv2core#microVersion> \"$micro\""; do
        grep -qF -- "<$uri> $want" <<<"$triples" || fail "MISSING: $want"
    done

    local index=0 symbol label minimum maximum default unit toggle record
    while IFS='|' read -r symbol label minimum maximum default unit toggle; do
        record=$(grep -E "^$index: " <<<"$ports" || echo "$index: ")
        has "$record" "Type=${lv2}ControlPort" "Type=${lv2}InputPort" "Symbol=$symbol" "Name=$label" \
            "Minimum=$minimum" "Maximum=$maximum" "Default=$default"
        if [ "$toggle" = yes ]; then
            has "$record" "Properties=${lv2}toggled" "Properties=${lv2}integer"
        elif grep -qF "Properties=${lv2}toggled" <<<"$record"; then
            fail "UNEXPECTED: port $index ($symbol) is a switch"
        fi
        grep -qxF "$symbol=$unit" <<<"$units" || fail "MISSING: port $index ($symbol): unit $unit (lilv reads $(grep "^$symbol=" <<<"$units"))"
        index=$((index + 1))
    done < <(expected_controls)

    local enabledPort
    enabledPort=$(grep -F " Designation=${lv2}enabled " <<<"$ports" | cut -d: -f1)
    if [ -z "$enabledPort" ]; then
        fail "MISSING: the lv2:enabled port"
    else
        has "$(grep -E "^$enabledPort:" <<<"$ports")" "Type=${lv2}ControlPort" "Type=${lv2}InputPort" \
            "Properties=${lv2}toggled" "Default=1.000000"
    fi
    local n
    n=$(count "Type=${lv2}ControlPort.*Type=${lv2}InputPort|Type=${lv2}InputPort.*Type=${lv2}ControlPort")
    [ "$n" -eq 9 ] || fail "UNEXPECTED: $n control input ports (the eight parameters and lv2:enabled)"
    n=$(count "Type=http://lv2plug.in/ns/ext/atom#AtomPort")
    [ "$n" -eq 0 ] || fail "UNEXPECTED: $n message ports"

    local dir side sides
    if [ "$channels" -eq 1 ]; then sides=(center); else sides=(left right); fi
    for dir in Input Output; do
        n=$(count "Type=${lv2}AudioPort.*Type=${lv2}${dir}Port|Type=${lv2}${dir}Port.*Type=${lv2}AudioPort")
        [ "$n" -eq "$channels" ] || fail "MISSING: $channels audio ${dir,,} port(s) (found $n)"
        for side in "${sides[@]}"; do
            n=$(grep -E -- "Type=${lv2}${dir}Port" <<<"$ports" | grep -E -- "Type=${lv2}AudioPort" | grep -cF -- "Designation=${pg}${side}" || true)
            [ "$n" -eq 1 ] || fail "MISSING: one audio ${dir,,} port for the $side channel (found $n)"
        done
    done

    # The presets by name, each once, and nothing else (no preset without a name).
    local listed
    listed=$(awk '/^\tPresets:/ { on = 1; sub(/^\tPresets:[ \t]*/, ""); if ($0 != "") print; next }
                  on && /^\t[ \t]+[^ \t]/ { gsub(/^[ \t]+/, ""); print; next }
                  on { exit }' <<<"$info" | sort)
    [ "$listed" = "$(expected_presets | sort)" ] || fail "MISSING: the four factory presets (lv2info lists: $(tr '\n' ',' <<<"$listed"))"

    if [ $failures -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "Name, class, window, controls with units, latency and enabled ports, audio ports and presets are declared."
}

case "$mode" in
    validate) validate ;;
    describe) describe "$@" ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
