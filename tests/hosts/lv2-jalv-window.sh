#!/usr/bin/env bash
# The plug-in's window in a real LV2 host: jalv's GTK host on a JACK server with the dummy
# driver, on the test display (scripts/with-display.sh). Passes when a 900 x 475 window appears
# inside the host's window and the host is still running a moment later.
#
#   lv2-jalv-window.sh BUNDLE URI
set -euo pipefail

bundle=$(cd "${1:?bundle}" && pwd)
uri=${2:?uri}
[ -n "${DISPLAY:-}" ] || { echo "no display (run through scripts/with-display.sh)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH=$work/lv2
export JACK_DEFAULT_SERVER=ondrel-jalv-$$ JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "the JACK server did not start:"; cat "$work/jack.log"; exit 1; } >&2

jalv.gtk3 "$uri" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids=("$jalv_pid" "${pids[@]}")

found=""
for _ in $(seq 200); do
    kill -0 "$jalv_pid" 2>/dev/null || break
    if xwininfo -root -tree 2>/dev/null | grep -qE '[[:space:]]900x475\+'; then
        found=yes
        break
    fi
    sleep 0.1
done
if [ -z "$found" ]; then
    echo "no 900x475 window appeared; jalv said:" >&2
    tail -n 20 "$work/jalv.log" >&2
    exit 1
fi
sleep 2
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv exited after showing the window:" >&2; tail -n 20 "$work/jalv.log" >&2; exit 1; }
echo "The window is open in jalv at 900 x 475."
