#!/usr/bin/env bash
# Runs a command with an X display: the current one if there is one, otherwise a private Xvfb
# with a small window manager (the framework's first desktop window wants one).
#
# Xvfb picks a free display number itself (-displayfd) and reports it once it accepts clients,
# so two runs at once never share a display. When it does not come up, or does not answer, the
# script says so with Xvfb's log and exits with 1 before the command runs.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && timeout 10 xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

log=$(mktemp -d)
xvfb_pid="" wm_pid=""
cleanup() {
    local pid
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$log"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
    echo "with-display: $*" >&2
    for f in "$log"/*.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# Polls CONDITION every 0.1 s, about 30 s at most; fails with WHAT when the process PID has
# exited or the time is up.
wait_for() { # WHAT PID CONDITION...
    local what=$1 pid=$2 _
    shift 2
    for _ in $(seq 300); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || fail "$what: the process exited"
        sleep 0.1
    done
    fail "$what: no answer after 30 s"
}

# Xvfb writes the display number, ending in a newline, to the file on descriptor 3 when ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$log/display" >"$log/xvfb.log" 2>&1 &
xvfb_pid=$!
reported() { grep -qx '[0-9][0-9]*' "$log/display" 2>/dev/null; }
wait_for "Xvfb did not report a display" "$xvfb_pid" reported
export DISPLAY=":$(cat "$log/display")"
answers() { timeout 10 xdpyinfo >/dev/null 2>&1; }
wait_for "Xvfb on $DISPLAY does not answer" "$xvfb_pid" answers

matchbox-window-manager -use_titlebar no >"$log/wm.log" 2>&1 &
wm_pid=$!
# The framework looks up the window manager's atoms without creating them: wait until it runs.
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for "the window manager did not start on $DISPLAY" "$wm_pid" wm_runs
"$@"
