#!/usr/bin/env bash
# Process CPU of the standalone app with its window open, over a stretch of wall-clock time:
# once idle (no audio: no JACK server, no sound card opened) and once with audio playing through
# a private JACK server on the dummy driver (48 kHz, 256-frame periods) with a sine at its inputs,
# so that the level meter scrolls. Reads utime + stime of /proc/PID/stat before and after.
#
#   standalone-cpu.sh APP [SECONDS]
#
# Prints "idle PERCENT" and "audio PERCENT" (percent of one core; "-" where a run could not be
# made). Needs an X display (bench/run runs it under scripts/with-display.sh).
set -euo pipefail

app=${1:?standalone app}
seconds=${2:-30}
[ -x "$app" ] || { echo "no standalone app at $app" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run under scripts/with-display.sh" >&2; exit 1; }

. "$(dirname "$0")/../scripts/lib/processes.sh"

ticks_per_second=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks (fields 14 and 15; the name in field 2 may hold spaces).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

window_shown() { xwininfo -root -tree | grep -q '"Ondrel"'; }

# Percent of one core the app used over $seconds, once its window shows and a few seconds later.
measure() {
    local pid=$1
    poll window_shown || { echo "-"; return; }
    sleep 3
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    awk -v d=$((after - before)) -v t="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.2f\n", 100 * d / t / s }'
}

export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="ondrelbench-$$"
home="$work/home"
unmuted_home "$home"

# Idle: no server to open.
HOME="$home" "$app" >"$work/app-idle.log" 2>&1 &
pids+=($!)
echo "idle $(measure "${pids[0]}")"
stop_all

# Audio: the server, the app on it, a sine into its inputs.
if ! start_jack_dummy 48000 256 "$work/jackd.log"; then
    echo "audio -"
    exit 0
fi
HOME="$home" "$app" >"$work/app-audio.log" 2>&1 &
pids+=($!)
app_pid=$!
if ! poll has_port Ondrel:in_2; then
    echo "audio -"
    exit 0
fi
jack_simple_client sine >"$work/sine.log" 2>&1 &
pids+=($!)
poll has_port sine:output2 || { echo "audio -"; exit 0; }
jack_connect sine:output1 Ondrel:in_1
jack_connect sine:output2 Ondrel:in_2
echo "audio $(measure "$app_pid")"
