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

. "$(dirname "$0")/lib/processes.sh"
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls CONDITION every 0.1 s, about 30 s at most; fails with WHAT when the process PID has
# exited or the time is up.
wait_for() { # WHAT PID CONDITION...
    local what=$1 pid=$2 _
    shift 2
    for _ in $(seq 300); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || fail_with_logs "with-display: $what: the process exited"
        sleep 0.1
    done
    fail_with_logs "with-display: $what: no answer after 30 s"
}

# Xvfb writes the display number, ending in a newline, to the file on descriptor 3 when ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
reported() { grep -qx '[0-9][0-9]*' "$work/display" 2>/dev/null; }
wait_for "Xvfb did not report a display" "${pids[0]}" reported
DISPLAY=":$(cat "$work/display")"
export DISPLAY
answers() { timeout 10 xdpyinfo >/dev/null 2>&1; }
wait_for "Xvfb on $DISPLAY does not answer" "${pids[0]}" answers

matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
pids+=($!)
# The framework looks up the window manager's atoms without creating them: wait until it runs.
wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for "the window manager did not start on $DISPLAY" "${pids[1]}" wm_runs
"$@"
