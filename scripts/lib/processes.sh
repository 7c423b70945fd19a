# Sourced by the scripts that start a private JACK server, the app and helper clients: a work
# folder, the background processes started (newest last) and their stopping, and polling.
#
#   work        a temporary folder, removed on exit
#   pids+=($!)  after starting a process in the background
#   stop_all    stops them newest first (the clients before the server they talk to)
#   poll CMD..  runs CMD until it succeeds, about 30 s at most; returns 1 if it never does
#   has_port P  the JACK server named by JACK_DEFAULT_SERVER has a port named P
#   start_jack_dummy RATE PERIOD LOG
#               starts a private JACK server under the name JACK_DEFAULT_SERVER (dummy driver, no
#               real-time, two capture and two playback ports), its output in LOG, and waits for
#               its ports; returns 1 if they never appear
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

has_port() { jack_lsp | grep -qx "$1"; }

start_jack_dummy() {
    jackd --no-realtime -d dummy -r "$1" -p "$2" -C 2 -P 2 >"$3" 2>&1 &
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
