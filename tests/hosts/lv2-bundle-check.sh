#!/usr/bin/env bash
# Checks of the built LV2 bundle with the LV2 tools a packager would use.
#
#   lv2-bundle-check.sh validate BUNDLE      sord_validate of the bundle's Turtle against the LV2
#                                            schemas installed under /usr/lib/lv2
#   lv2-bundle-check.sh describe BUNDLE URI  what lv2info (an LV2 host's view) reads: the plug-in
#                                            class, the latency port and the audio ports
set -euo pipefail

mode=${1:?mode}
bundle=${2:?bundle}
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 1; }
bundle=$(cd "$bundle" && pwd)

validate() {
    local uri
    uri=$(sed -n 's/^<\(.*\)>$/\1/p' "$bundle/manifest.ttl" | head -n 1)
    [ -n "$uri" ] || { echo "no plug-in URI in the manifest" >&2; exit 1; }

    # Findings in the Turtle that the framework's generator writes, each judged harmless here.
    # Every other finding fails the test.
    #  - The UI lists the feature ui:noUserResize among its extension data, and the extension
    #    data opts:interface among its optional features; hosts look for both in either list.
    #  - The two switches carry lv2:toggled and lv2:enumeration, port properties, although they
    #    are parameters (patch:writable), not ports; hosts, the framework's own among them, read
    #    them there to show the parameters as switches.
    #  - The one factory program's preset keeps the framework's program number under the
    #    property <URI:Program>, which no schema defines.
    local known
    known=$(sed "s|@URI@|$uri|g" <<'EOF'
Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData> | @URI@:UI | http://lv2plug.in/ns/lv2core#extensionData | http://lv2plug.in/ns/extensions/ui#noUserResize
Object not in range <http://lv2plug.in/ns/lv2core#Feature> | @URI@:UI | http://lv2plug.in/ns/lv2core#optionalFeature | http://lv2plug.in/ns/ext/options#interface
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | @URI@:digital_clip | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | @URI@:digital_clip | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#toggled
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | @URI@:gain_compensation | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#enumeration
Subject not in domain <http://lv2plug.in/ns/lv2core#Port> | @URI@:gain_compensation | http://lv2plug.in/ns/lv2core#portProperty | http://lv2plug.in/ns/lv2core#toggled
Use of undefined property | _ | @URI@:Program | 0
Property <@URI@:Program> has no label | _ | @URI@:Program | 0
EOF
)

    local schemas output status=0
    mapfile -t schemas < <(find /usr/lib/lv2 -path '*.lv2/*.ttl' | sort)
    [ ${#schemas[@]} -gt 0 ] || { echo "no LV2 schemas under /usr/lib/lv2 (package lv2-dev)" >&2; exit 1; }
    output=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || status=$?
    echo "$output"

    # One line per finding: message | subject | predicate | object, blank nodes as "_".
    local findings
    findings=$(awk '
        /^(error|warning): / { if (record != "") print record; sub(/^(error|warning): /, ""); record = $0; next }
        /^Found [0-9]+ errors/ { next }
        NF > 0 && record != "" { gsub(/^[ \t]+|[ \t]+$/, ""); if ($0 ~ /^b[0-9]+$/) $0 = "_"; record = record " | " $0 }
        END { if (record != "") print record }' <<<"$output")

    if [ $status -ne 0 ] && [ -z "$findings" ]; then
        echo "sord_validate failed ($status) without a finding" >&2
        exit 1
    fi
    local unexpected
    unexpected=$(grep -vxF -f <(printf '%s\n' "$known") <<<"$findings" || true)
    if [ -n "$unexpected" ]; then
        echo >&2
        echo "Findings not known to be harmless:" >&2
        echo "$unexpected" >&2
        exit 1
    fi
    echo "Only the known findings of the framework's Turtle were reported."
}

describe() {
    local uri=${3:?uri} info
    # Only the build tree and the system's LV2 specifications: an installed copy elsewhere must
    # not answer for this bundle.
    info=$(LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" lv2info "$uri")
    echo "$info"

    local failures=0
    expect() { # description, extended regular expression the output must match (one line)
        if ! grep -Eq -- "$2" <<<"$info"; then
            echo "MISSING: $1" >&2
            failures=$((failures + 1))
        fi
    }
    expect "the plug-in's name" '^[[:space:]]*Name:[[:space:]]+Ondrel$'
    expect "the waveshaper plug-in class" '^[[:space:]]*Class:[[:space:]]+Waveshaper Plugin$'
    expect "the bundle from the build tree" "^[[:space:]]*Bundle:[[:space:]]+file://$bundle/?\$"

    # Ports as records: index, then the types, designation and properties joined by spaces.
    local ports
    ports=$(awk '
        /^\tPort [0-9]+:/ { if (port != "") print port; port = $2; key = ""; next }
        port == "" { next }
        /^\t\t[A-Za-z][A-Za-z ]*:/ { line = $0; sub(/^\t\t/, "", line); key = line; sub(/:.*/, "", key); sub(/^[^:]*:[ \t]*/, "", line); port = port " " key "=" line; next }
        /^\t\t[ \t]+[^ \t]/ { line = $0; gsub(/^[ \t]+/, "", line); port = port " " key "=" line; next }
        END { if (port != "") print port }' <<<"$info")

    local lv2='http://lv2plug.in/ns/lv2core#'
    local pg='http://lv2plug.in/ns/ext/port-groups#'
    count() { grep -c -E -- "$1" <<<"$ports" || true; }

    local latencyPort
    latencyPort=$(sed -nE 's/^[[:space:]]*Has latency:[[:space:]]+yes, reported by port ([0-9]+)$/\1/p' <<<"$info")
    if [ -z "$latencyPort" ]; then
        echo "MISSING: a latency port" >&2
        failures=$((failures + 1))
    else
        local record
        record=$(grep -E "^$latencyPort:" <<<"$ports" || true)
        for want in "Type=${lv2}ControlPort" "Type=${lv2}OutputPort" "Designation=${lv2}latency" \
                    "Properties=${lv2}reportsLatency" "Properties=${lv2}integer"; do
            grep -qF -- " $want" <<<"$record" || { echo "MISSING: latency port $latencyPort: $want" >&2; failures=$((failures + 1)); }
        done
    fi

    local dir side n
    for dir in Input Output; do
        n=$(count "Type=${lv2}AudioPort.*Type=${lv2}${dir}Port|Type=${lv2}${dir}Port.*Type=${lv2}AudioPort")
        [ "$n" -eq 2 ] || { echo "MISSING: two audio ${dir,,} ports (found $n)" >&2; failures=$((failures + 1)); }
        for side in left right; do
            n=$(grep -E -- "Type=${lv2}${dir}Port" <<<"$ports" | grep -E -- "Type=${lv2}AudioPort" | grep -cF -- "Designation=${pg}${side}" || true)
            [ "$n" -eq 1 ] || { echo "MISSING: one audio ${dir,,} port for the $side channel (found $n)" >&2; failures=$((failures + 1)); }
        done
    done
    n=$(count "Type=${lv2}ControlPort.*Type=${lv2}InputPort|Type=${lv2}InputPort.*Type=${lv2}ControlPort")
    [ "$n" -le 2 ] || { echo "UNEXPECTED: $n control input ports (parameters travel as patch messages)" >&2; failures=$((failures + 1)); }

    if [ $failures -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "Class, latency port and audio ports are declared."
}

case "$mode" in
    validate) validate ;;
    describe) describe "$@" ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
