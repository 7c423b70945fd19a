# Sourced by the scripts that start a private JACK server, the app and helper clients: a work
# folder, the background processes started (newest last) and their stopping, and polling.
#
#   work        a temporary folder, removed on exit
#   pids+=($!)  after starting a process in the background
#   stop_all    stops them newest first (the clients before the server they talk to)
#   poll CMD..  runs CMD until it succeeds, about 30 s at most; returns 1 if it never does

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
