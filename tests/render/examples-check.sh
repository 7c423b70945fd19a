#!/usr/bin/env bash
# The renderer's examples run as printed: every command of the man page's EXAMPLES (as man
# shows it, through groff), every "--option=value" the page writes out in its text, and every
# command of --help's "Examples:", each in a directory of its own with the files they name.
#
#   examples-check.sh RENDERER PAGE
#
# PAGE is the man page's source (man/ondrel-render.1.in). Needs groff (with man-db) and sox.
set -euo pipefail
renderer=$(cd "$(dirname "${1:?renderer}")" && pwd)/$(basename "$1")
page=${2:?man page}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$renderer" "$work/bin/ondrel-render"
export PATH=$work/bin:$PATH

fail() { echo "examples-check: $*" >&2; exit 1; }

# The page as man prints it: plain ASCII, lines wide enough that no command is broken.
shown=$(groff -t -man -Tascii -P-cbou -rLL=200n "$page" 2>/dev/null)
[ -n "$shown" ] || fail "groff showed nothing of $page"

# Commands: the indented lines of EXAMPLES that start with a program; each "--x=..." joined
# value, measuring two files.
mapfile -t commands < <(
    sed -n '/^EXAMPLES/,/^[A-Z]/{s/^ \{7,\}\(\(ondrel-render\|sox\) .*\)$/\1/p}' <<<"$shown"
    sed -n '/^Examples:/,/^$/{s/^  \(\(ondrel-render\|sox\) .*\)$/\1/p}' < <(ondrel-render --help)
    grep -oE -- '--[a-z-]+=("[^"]*"|[^ ,)]+)' <<<"$shown" | sort -u | sed 's/^/ondrel-render mix.wav in.wav -n /'
)
[ ${#commands[@]} -ge 6 ] || fail "found only ${#commands[@]} examples"

# The files the examples name, made from the renderer's own demo signal.
ondrel-render --demo "$work/demo.wav" >/dev/null
material() { # directory
    mkdir -p "$1/stems"
    cp "$work/demo-dry.wav" "$1/mix.wav"
    cp "$work/demo-dry.wav" "$1/in.wav"
    sox -q "$work/demo-dry.wav" -b 24 "$1/stems/drums.flac" trim 0 2 2>/dev/null
    sox -q "$work/demo-dry.wav" -b 24 "$1/stems/bass.flac" trim 2 2 2>/dev/null
}

failures=0
for i in "${!commands[@]}"; do
    command=${commands[$i]}
    dir=$work/case$i
    mkdir "$dir"
    material "$dir"
    if ! (cd "$dir" && bash -o pipefail -c "$command") >"$dir.out" 2>&1; then
        echo "example failed: $command" >&2
        sed 's/^/    /' "$dir.out" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || fail "$failures of ${#commands[@]} examples failed"
echo "${#commands[@]} examples of the man page and --help run as printed"
