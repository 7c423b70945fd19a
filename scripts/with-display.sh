#!/usr/bin/env bash
# Runs a command with an X display: the current one if there is one, otherwise a private Xvfb
# with a small window manager (the framework's first desktop window wants one).
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
log=$(mktemp -d)
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$log/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() { kill "${wm_pid:-}" "$xvfb_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$log"; }
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
matchbox-window-manager -use_titlebar no >"$log/wm.log" 2>&1 &
wm_pid=$!
# The framework looks up the window manager's atoms without creating them: wait until it runs.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
"$@"
