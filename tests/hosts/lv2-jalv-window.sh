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

. "$(dirname "$0")/../../scripts/lib/processes.sh"

mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH=$work/lv2
JACK_DEFAULT_SERVER=$(jack_name "jalv-$(basename "$uri")")
export JACK_DEFAULT_SERVER JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
start_jack_dummy 48000 256 "$work/jack.log" || { echo "the JACK server did not start:"; cat "$work/jack.log"; exit 1; } >&2

jalv.gtk3 "$uri" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

window_shown() { xwininfo -root -tree 2>/dev/null | grep -qE '[[:space:]]900x475\+'; }
shown_or_gone() { window_shown || ! kill -0 "$jalv_pid" 2>/dev/null; }
poll shown_or_gone || true
if ! window_shown; then
    echo "no 900x475 window appeared; jalv said:" >&2
    tail -n 20 "$work/jalv.log" >&2
    exit 1
fi
sleep 2
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv exited after showing the window:" >&2; tail -n 20 "$work/jalv.log" >&2; exit 1; }
echo "The window is open in jalv at 900 x 475."
