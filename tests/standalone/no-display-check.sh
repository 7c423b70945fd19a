#!/usr/bin/env bash
# The standalone app without an X display, and with one that does not answer: one line that
# says so on stderr and exit status 1 (the framework's window alone would crash).
#   no-display-check.sh APP
set -uo pipefail
app=${1:?standalone app}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

for display in "" ":9999"; do
    if [ -z "$display" ]; then
        output=$(env -u DISPLAY HOME="$home" JACK_NO_START_SERVER=1 "$app" 2>&1)
    else
        output=$(DISPLAY="$display" HOME="$home" JACK_NO_START_SERVER=1 "$app" 2>&1)
    fi
    status=$?
    label="DISPLAY=${display:-(unset)}"
    [ "$status" = 1 ] || { echo "FAIL: $label: exit status $status, not 1" >&2; echo "$output" >&2; exit 1; }
    grep -q "^Ondrel: no display" <<<"$output" || { echo "FAIL: $label: no message" >&2; echo "$output" >&2; exit 1; }
done
echo "without a display: message and exit status 1"
