#!/usr/bin/env bash
# The built standalone app on a JACK server: with no saved audio setup it opens the running
# server's system client by default, at the server's sample rate, and audio goes through it.
#
#   jack-check.sh APP VERSION
#
# For each sample rate below: a private JACK server (dummy driver, no real-time, a name fixed for
# the working folder, scripts/lib/processes.sh), started and answering before the app starts,
# the app with an empty home directory (only its input unmuted, and an ALSA device that opens
# beside the server, so that JACK has to be chosen over ALSA), a sine client connected to
# the app's inputs, and a recording of the app's outputs beside the sine. The app's ports must
# appear, connected to the server's system ports, and each output must carry its input's sine
# at its level and frequency (the default settings pass a -14 dBFS sine unchanged). The window's
# title names the version. Needs an X display (ctest runs under scripts/with-display.sh).
set -euo pipefail

app=${1:?standalone app}
version=${2:?version}
[ -x "$app" ] || { echo "no standalone app at $app" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run under scripts/with-display.sh" >&2; exit 1; }

. "$(dirname "$0")/../../scripts/lib/processes.sh"

fail() { fail_with_logs "FAIL: $*"; }

# Polls until a command succeeds; the bound only keeps a broken run from hanging.
wait_for() {
    local what=$1; shift
    poll "$@" || fail "$what"
}

connected() { jack_lsp -c "$1" | grep -qx "   $2"; }
# Connects two ports unless they are connected already. On a loaded machine a JACK client such
# as jack_connect can fail to open in time; polled, the next try connects.
sine_up_or_gone() { has_port sine:output2 || ! kill -0 "$sine_pid" 2>/dev/null; }
connect() { connected "$1" "$2" || { jack_connect "$1" "$2" && connected "$1" "$2"; }; }
# A window of the process PID is titled TITLE. The window manager adds " <2>", " <3>" ... to a
# title that another window on the display already has (the window of the app run before this
# one, on its way out), so that counts as TITLE too.
window_titled() { # PID TITLE
    local id name
    while read -r id name; do
        case "$name" in "\"$2\"" | "\"$2 <"[0-9]*">\"") ;; *) continue ;; esac
        xprop -id "$id" _NET_WM_PID | grep -qx "_NET_WM_PID(CARDINAL) = $1" && return 0
    done < <(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) \("[^"]*"\).*/\1 \2/p')
    return 1
}

# sox's statistics of one channel of a recording: "RMS amplitude" or "Rough frequency".
stat_of() { sox "$1" -n remix "$2" stat 2>&1 | sed -n "s/^$3: *//p" | tr -d ' '; }

# Ratio of two positive numbers lies within [lo, hi].
ratio_within() { awk -v a="$1" -v b="$2" -v lo="$3" -v hi="$4" 'BEGIN { r = a / b; exit !(b > 0 && r >= lo && r <= hi) }'; }

# Records a second of the app's outputs beside the sine it is given, and checks each output
# against its input: within 0.5 dB of its level and 5 % of its frequency (sox's rough frequency
# counts zero crossings, which a missed cycle moves by a few per cent). Sets failure and
# returns 1 when a check fails.
failure=""
measure() {
    local rate=$1 recording=$2 ch out_rms in_rms out_freq in_freq
    timeout 60 jack_rec -f "$recording" -d 1 -b 32 Ondrel:out_1 Ondrel:out_2 sine:output1 sine:output2 \
        >"$work/rec-$rate.log" 2>&1 || { failure="recording at $rate Hz failed"; return 1; }
    [ "$(soxi -r "$recording")" = "$rate" ] || fail "recording is not at $rate Hz"
    # Channels 1 and 2 are the app's outputs, 3 and 4 the sine it was given on that channel.
    for ch in 1 2; do
        out_rms=$(stat_of "$recording" "$ch" "RMS     amplitude")
        in_rms=$(stat_of "$recording" $((ch + 2)) "RMS     amplitude")
        out_freq=$(stat_of "$recording" "$ch" "Rough   frequency")
        in_freq=$(stat_of "$recording" $((ch + 2)) "Rough   frequency")
        echo "$rate Hz, channel $ch: output RMS $out_rms at $out_freq Hz, input RMS $in_rms at $in_freq Hz"
        ratio_within "$in_rms" 0.1 1 2 || { failure="the sine client gave no signal on channel $ch at $rate Hz"; return 1; }
        ratio_within "$out_rms" "$in_rms" 0.944 1.059 || { failure="output level on channel $ch differs from its input at $rate Hz"; return 1; }
        ratio_within "$out_freq" "$in_freq" 0.95 1.05 || { failure="output frequency on channel $ch differs from its input at $rate Hz"; return 1; }
    done
}

export JACK_NO_START_SERVER=1

for rate in 48000 96000; do
    JACK_DEFAULT_SERVER=$(jack_name "standalone-$rate")
    export JACK_DEFAULT_SERVER
    home="$work/home-$rate"
    unmuted_home "$home"
    # An ALSA device that opens on any machine, so that ALSA has a device too and the framework
    # alone would open it (its device types come ALSA first).
    cat >"$home/.asoundrc" <<'EOF'
pcm.ondrel_test_sink {
    type null
    hint {
        show on
        description "Ondrel test sink"
    }
}
EOF

    start_jack_dummy "$rate" 2048 "$work/jackd-$rate.log" || fail "JACK server at $rate Hz did not start"

    HOME="$home" "$app" >"$work/app-$rate.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    for port in in_1 in_2 out_1 out_2; do
        wait_for "the app's port Ondrel:$port did not appear at $rate Hz" has_port "Ondrel:$port"
    done
    # Opened on the server's system client: its ports are wired to the system ports.
    for pair in "Ondrel:in_1 system:capture_1" "Ondrel:in_2 system:capture_2" \
                "Ondrel:out_1 system:playback_1" "Ondrel:out_2 system:playback_2"; do
        set -- $pair
        wait_for "$1 is not connected to $2 at $rate Hz" connected "$1" "$2"
    done

    wait_for "no window of the app titled \"Ondrel $version\"" window_titled "$app_pid" "Ondrel $version"

    # Like jack_connect, the sine client can fail to open on a loaded machine: it is started
    # again when it has exited without its ports, three times at most.
    for attempt in 1 2 3; do
        jack_simple_client sine >>"$work/sine-$rate.log" 2>&1 &
        sine_pid=$!
        pids+=("$sine_pid")
        wait_for "the sine client neither started nor exited at $rate Hz" sine_up_or_gone
        has_port sine:output2 && break
        [ "$attempt" != 3 ] || fail "the sine client did not start at $rate Hz"
    done
    for ch in 1 2; do
        wait_for "sine:output$ch could not be connected to Ondrel:in_$ch at $rate Hz" connect "sine:output$ch" "Ondrel:in_$ch"
    done

    # The dummy driver runs without real-time scheduling (long periods make that easier), so on
    # a loaded machine a cycle can still miss its deadline (an xrun), and a second of recording
    # then holds a gap or a jump on some channels, or the recorder's client fails to open in
    # time. That says nothing about the app: a failed measurement is taken again, and only a
    # third failure counts.
    for attempt in 1 2 3; do
        if measure "$rate" "$work/rec-$rate-$attempt.wav"; then
            break
        fi
        [ "$attempt" != 3 ] || fail "$failure"
        echo "$failure; measuring once more (the dummy server may have missed a cycle)"
    done

    stop_all
done
echo "standalone on JACK: ports, connections and audio at 48 and 96 kHz"
