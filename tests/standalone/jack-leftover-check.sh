#!/usr/bin/env bash
# A JACK server that an earlier, interrupted run left behind under this build tree's name
# (scripts/lib/processes.sh, jack_name) is stopped when the next run starts its server, which
# then takes the name over and answers.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/processes.sh"
fail() { fail_with_logs "FAIL: $*"; }

JACK_DEFAULT_SERVER=$(jack_name leftover)
export JACK_DEFAULT_SERVER JACK_NO_START_SERVER=1

# The earlier run's server: not a child of this script (its run was killed), so started in a
# process of its own that exits at once and leaves it to init.
# shellcheck disable=SC2016 # expanded by the inner shell
(setsid sh -c 'echo $$ >"$1"; exec jackd --no-realtime -n "$2" -d dummy -r 48000 -p 1024' _ \
    "$work/leftover.pid" "$JACK_DEFAULT_SERVER" </dev/null >"$work/leftover.log" 2>&1 &)
poll test -s "$work/leftover.pid" || fail "the leftover server did not start"
leftover=$(cat "$work/leftover.pid")
trap 'kill "$leftover" 2>/dev/null || true; cleanup' EXIT
poll jack_lsp || fail "the leftover server does not answer"

start_jack_dummy 48000 1024 "$work/jackd.log" || fail "the new server did not start beside the leftover"
! kill -0 "$leftover" 2>/dev/null || fail "the leftover server (pid $leftover) still runs"
kill -0 "${pids[-1]}" 2>/dev/null || fail "the new server is gone"
has_port system:playback_1 || fail "the new server does not answer"
echo "the leftover server $JACK_DEFAULT_SERVER was stopped; the new one answers under its name"
