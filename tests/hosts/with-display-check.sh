#!/usr/bin/env bash
# scripts/with-display.sh without a display of its own to use:
#   - two runs at once each get a private Xvfb on a display of their own, and both answer;
#   - an Xvfb that cannot start fails the run with a message, and the command never runs;
#   - the command's exit status is the run's.
#
#   with-display-check.sh SCRIPTS_DIR
set -euo pipefail
with_display=${1:?scripts dir}/with-display.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each run writes its display, checks that it answers, then waits (60 s at most) for the other
# run's display before it ends, so that both Xvfb servers are up at the same time.
run() { # ME OTHER
    # shellcheck disable=SC2016 # expanded by the inner shell
    env -u DISPLAY "$with_display" bash -c '
        echo "$DISPLAY" >"$1/$2.display"
        xdpyinfo >/dev/null 2>&1 && touch "$1/$2.answers"
        for _ in $(seq 600); do [ -s "$1/$3.display" ] && exit 0; sleep 0.1; done
        exit 1' _ "$work" "$1" "$2" >"$work/$1.log" 2>&1
}
run a b & a=$!
run b a & b=$!
wait "$a" || fail "the first run failed: $(cat "$work/a.log")"
wait "$b" || fail "the second run failed: $(cat "$work/b.log")"
for r in a b; do
    [ -e "$work/$r.answers" ] || fail "run $r: its display $(cat "$work/$r.display") did not answer"
done
[ "$(cat "$work/a.display")" != "$(cat "$work/b.display")" ] \
    || fail "both runs got the display $(cat "$work/a.display")"
echo "two runs at once: displays $(cat "$work/a.display") and $(cat "$work/b.display"), both answering"

# An Xvfb that exits at once (as one does that finds no display it may take).
mkdir "$work/bin"
printf '#!/bin/sh\necho "cannot open a display" >&2\nexit 1\n' >"$work/bin/Xvfb"
chmod +x "$work/bin/Xvfb"
status=0
output=$(env -u DISPLAY PATH="$work/bin:$PATH" "$with_display" touch "$work/ran" 2>&1) || status=$?
[ "$status" = 1 ] || fail "with an Xvfb that cannot start: exit status $status, not 1"
[ ! -e "$work/ran" ] || fail "with an Xvfb that cannot start, the command ran"
grep -q "Xvfb did not report a display" <<<"$output" || fail "no message when Xvfb cannot start: $output"
grep -q "cannot open a display" <<<"$output" || fail "Xvfb's own words are not shown: $output"
echo "an Xvfb that cannot start: exit status 1 and its log, the command not run"

status=0
env -u DISPLAY "$with_display" sh -c 'exit 7' || status=$?
[ "$status" = 7 ] || fail "the command's exit status 7 came back as $status"
echo "the command's exit status comes back"
