#!/usr/bin/env bash
# The standalone app without an X display: one line that says so on stderr and exit status 1
# (the framework's window alone would crash).
#   no-display-check.sh APP
#
# Cases: DISPLAY naming a display that cannot answer (a Unix socket nobody listens on), and
# DISPLAY unset. With DISPLAY unset the framework opens ":0", so that case runs only where
# nothing answers on :0 (on a desktop it would open a window there). Each run is bounded: an
# app that opened a window after all fails on time-out instead of hanging.
set -uo pipefail
app=${1:?standalone app}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

nowhere="unix:65000"
if timeout 10 xdpyinfo -display "$nowhere" >/dev/null 2>&1; then
    fail "an X server answers on $nowhere, the display that is meant to be missing"
fi
cases=("$nowhere")
if timeout 10 xdpyinfo -display :0 >/dev/null 2>&1; then
    echo "an X server answers on :0: the case without DISPLAY is left out"
else
    cases+=("")
fi

for display in "${cases[@]}"; do
    label="DISPLAY=${display:-(unset)}"
    if [ -z "$display" ]; then
        output=$(env -u DISPLAY HOME="$home" JACK_NO_START_SERVER=1 timeout -k 5 60 "$app" 2>&1)
    else
        output=$(DISPLAY="$display" HOME="$home" JACK_NO_START_SERVER=1 timeout -k 5 60 "$app" 2>&1)
    fi
    status=$?
    case "$status" in 124 | 137) fail "$label: the app was still running after 60 s"$'\n'"$output" ;; esac
    [ "$status" = 1 ] || fail "$label: exit status $status, not 1"$'\n'"$output"
    grep -q "^Ondrel: no display" <<<"$output" || fail "$label: no message"$'\n'"$output"
    echo "$label: message and exit status 1"
done
