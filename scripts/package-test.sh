#!/usr/bin/env bash
# The Debian package: built (scripts/build-deb.sh, which fails on lintian errors), then its
# contents checked the way a user's system would use them: hosts find the plug-ins, the
# project's host tests pass against its bundles, its programs run, its man pages, desktop entry
# and metainfo pass their validators.
#
# By default nothing is installed: the package is unpacked into a temporary root (dpkg -x) and
# everything runs from there; the run then checks that `dpkg -l | grep ondrel`, /usr/lib/lv2
# and /usr/lib/vst3 are as they were before it. Where CI is set, or with ONDREL_PACKAGE_INSTALL=1
# (ONDREL_PACKAGE_INSTALL=0 keeps the default even under CI), the package is really installed
# with apt-get (root or sudo), used from /usr, then purged, leaving nothing of it on disk; an
# ondrel package installed before is then a reason to stop, not to replace it.
#
# Needs the main build (ONDREL_BUILD_DIR, default build/) for the host tests; an X display is
# brought up for them (scripts/with-display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${ONDREL_BUILD_DIR:-$root/build}
fail() { echo "package-test: FAIL: $*" >&2; exit 1; }

install=${ONDREL_PACKAGE_INSTALL:-}
[ -n "$install" ] || { [ -n "${CI:-}" ] && install=1 || install=0; }
case "$install" in 0 | 1) ;; *) fail "ONDREL_PACKAGE_INSTALL is 0 or 1, not '$install'" ;; esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

host_tests="$build_dir/tests/hosts/ondrel_host_tests_artefacts/Release/ondrel_host_tests"
[ -x "$host_tests" ] || fail "no host tests at $host_tests (build the project first)"

# What a user's system shows of the package and of the plug-in folders: the package list's
# lines and every entry under the folders with its type, mode, size and time.
system_state() {
    echo "dpkg -l | grep ondrel:"
    dpkg -l | grep ondrel || true
    local dir
    for dir in /usr/lib/lv2 /usr/lib/vst3; do
        echo "$dir:"
        [ ! -e "$dir" ] || find "$dir" -printf '%y %m %s %T@ %p -> %l\n' | sort
    done
}

scripts/deps.sh build package
work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        $sudo apt-get purge -y -qq ondrel >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
system_state >"$work/state-before"

if [ "$install" = 1 ]; then
    # Any state but none at all or "not-installed" (which also contains "installed") means dpkg holds it.
    case "$(dpkg-query -W -f='${db:Status-Status}' ondrel 2>/dev/null || true)" in
        "" | not-installed) ;;
        *) fail "a package named ondrel is installed already; remove it first" ;;
    esac
fi

ONDREL_DEB_DIR="$build_dir/deb" scripts/build-deb.sh
deb=$(ls "$build_dir"/deb/ondrel_*.deb)
version=$(dpkg-deb -f "$deb" Version)

# What the package holds, and which of its folders the machine had before.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sed '/^\/$/d' >"$work/contents"
while IFS= read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
done <"$work/contents" >"$work/existing-before"

# The package's files: under / once installed, under a private root when only unpacked.
if [ "$install" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y -qq "$deb" >/dev/null
    installed=1
    echo "installed $(basename "$deb")"
    tree=""
else
    tree="$work/root"
    dpkg-deb -x "$deb" "$tree"
    echo "unpacked $(basename "$deb") into a temporary root (nothing installed)"
fi

# Nothing from a home folder takes part.
export HOME="$work/home"
mkdir -p "$HOME"

# LV2 hosts see every plug-in of the bundle in the package's lib/lv2.
manifest=$tree/usr/lib/lv2/Ondrel.lv2/manifest.ttl
plugins=$(sordi -o ntriples "$manifest" "file://$manifest" 2>/dev/null \
    | awk '$2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" && $3 == "<http://lv2plug.in/ns/lv2core#Plugin>" { print substr($1, 2, length($1) - 2) }')
[ -n "$plugins" ] || fail "no plug-in in $manifest"
for uri in $plugins; do
    LV2_PATH=$tree/usr/lib/lv2 lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri from $tree/usr/lib/lv2"
    echo "lv2ls lists $uri"
done

# The project's host tests against the package's bundles.
ONDREL_TEST_VST3_BUNDLE=$tree/usr/lib/vst3/Ondrel.vst3 ONDREL_TEST_LV2_DIR=$tree/usr/lib/lv2 \
    scripts/with-display.sh "$host_tests" --gtest_brief=1 || fail "host tests against $tree/usr/lib/lv2 and $tree/usr/lib/vst3"

# The programs.
render=$tree/usr/bin/ondrel-render
[ "$("$render" --version)" = "ondrel-render $version" ] || fail "ondrel-render --version"
(cd "$work" && "$render" --demo demo.wav >/dev/null && "$render" demo-dry.wav again.wav >/dev/null) \
    || fail "rendering with $render"
[ -s "$work/again.wav" ] || fail "no output from $render"
echo "$render $version renders"
scripts/with-display.sh tests/standalone/jack-check.sh "$tree/usr/bin/Ondrel" "$version" || fail "$tree/usr/bin/Ondrel on JACK"

# The man pages (found by man itself once installed), the desktop entry and the metainfo.
manual() { # NAME
    if [ -z "$tree" ]; then
        MANPAGER=cat MANWIDTH=80 man "$1" 2>/dev/null
    else
        MANPAGER=cat MANWIDTH=80 man -l "$tree/usr/share/man/man1/$1.1.gz" 2>/dev/null
    fi
}
manual ondrel-render | grep -q "ondrel-render - run the Ondrel clipper" || fail "man ondrel-render"
manual Ondrel | grep -q "Ondrel - waveshaping clipper" || fail "man Ondrel"
desktop-file-validate "$tree"/usr/share/applications/*ondrel*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*ondrel*.metainfo.xml >/dev/null || fail "appstreamcli validate"
echo "man pages, desktop entry and metainfo in place"

if [ "$install" = 1 ]; then
    # Purged, nothing of it is left: no file, and no folder the machine did not have before.
    $sudo apt-get purge -y -qq ondrel >/dev/null
    installed=0
    left=$(while IFS= read -r path; do
        if [ -e "$path" ] && ! grep -qxF "$path" "$work/existing-before"; then echo "$path"; fi
    done <"$work/contents")
    [ -z "$left" ] || fail "left on disk after purge: $left"
    echo "purged: nothing left"
else
    system_state >"$work/state-after"
    changes=$(diff "$work/state-before" "$work/state-after") \
        || fail "the run changed the system (before <, after >):"$'\n'"$changes"
    echo "the system is as it was: dpkg -l | grep ondrel, /usr/lib/lv2 and /usr/lib/vst3 unchanged"
fi
