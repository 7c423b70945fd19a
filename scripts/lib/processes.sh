# Sourced by the scripts that start a private JACK server, the app and helper clients: a work
# folder, the background processes started (newest last) and their stopping, and polling.
#
#   work        a temporary folder, removed on exit
#   pids+=($!)  after starting a process in the background
#   stop_all    stops them newest first (the clients before the server they talk to)
#   poll CMD..  runs CMD until it succeeds, about 30 s at most; returns 1 if it never does
#   fail_with_logs MESSAGE
#               prints MESSAGE and the last lines of each non-empty *.log in work on stderr and
#               exits with 1
#   has_port P  the JACK server named by JACK_DEFAULT_SERVER has a port named P
#   jack_name PURPOSE
#               a JACK server name that stays the same for one working folder (a build tree's test
#               folder) and purpose, so that a server started after an interrupted run takes over
#               the slot its predecessor left in JACK's machine-wide table of eight servers
#   stop_jackd_named NAME
#               stops a jackd still serving under NAME (left by an earlier run that was killed)
#   start_jack_dummy RATE PERIOD LOG
#               starts a private JACK server under the name JACK_DEFAULT_SERVER (dummy driver, no
#               real-time, two capture and two playback ports), its output in LOG, and waits until
#               it answers with its ports; returns 1 if it never does. A server an earlier run left
#               under that name is stopped first.
#   unmuted_home DIR
#               a home folder for the standalone app whose one setting unmutes its input

work=$(mktemp -d)
pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
}
cleanup() { stop_all; rm -rf "$work"; }
trap cleanup EXIT

poll() {
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

fail_with_logs() {
    local log
    echo "$1" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

has_port() { jack_lsp | grep -qx "$1"; }

jack_name() { printf 'ondrel-%s-%s' "$(printf %s "$PWD" | cksum | cut -d' ' -f1)" "$1"; }

# A process is that server when it is a jackd whose arguments hold "-n NAME".
stop_jackd_named() {
    local name=$1 dir pid i _ args
    for dir in /proc/[0-9]*; do
        [ "$(cat "$dir/comm" 2>/dev/null)" = jackd ] || continue
        mapfile -d '' args <"$dir/cmdline" 2>/dev/null || continue
        for ((i = 0; i + 1 < ${#args[@]}; i++)); do
            if [ "${args[i]}" != -n ] || [ "${args[i + 1]}" != "$name" ]; then continue; fi
            pid=${dir#/proc/}
            echo "stopping the JACK server $name (pid $pid) an earlier run left"
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
        done
    done
}

start_jack_dummy() {
    stop_jackd_named "$JACK_DEFAULT_SERVER"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p "$2" -C 2 -P 2 >"$3" 2>&1 &
    pids+=($!)
    poll has_port system:playback_1
}

# The framework's app mutes its input until the user unmutes it; nothing else is set.
unmuted_home() {
    mkdir -p "$1/.config"
    cat >"$1/.config/Ondrel.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
}
