#!/usr/bin/env bash
# The Debian package on this machine, as a user gets it: built (scripts/build-deb.sh), installed
# with apt-get, used from /usr, then purged, leaving nothing of it on disk. Needs root or sudo,
# the main build (ONDREL_BUILD_DIR, default build/) for the host tests, and an X display for them
# (scripts/with-display.sh). An ondrel package installed before is a reason to stop, not to
# replace it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${ONDREL_BUILD_DIR:-$root/build}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package-test: FAIL: $*" >&2; exit 1; }

# Any state but none at all or "not-installed" (which also contains "installed") means dpkg holds it.
case "$(dpkg-query -W -f='${db:Status-Status}' ondrel 2>/dev/null || true)" in
    "" | not-installed) ;;
    *) fail "a package named ondrel is installed already; remove it first" ;;
esac

ONDREL_DEB_DIR="$build_dir/deb" scripts/build-deb.sh
deb=$(ls "$build_dir"/deb/ondrel_*.deb)
version=$(dpkg-deb -f "$deb" Version)

work=$(mktemp -d)
# What the package holds, and which of its folders the machine had before.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sed '/^\/$/d' >"$work/contents"
while IFS= read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
done <"$work/contents" >"$work/existing-before"

installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        $sudo apt-get purge -y -qq ondrel >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "$deb" >/dev/null
installed=1
echo "installed $(basename "$deb")"

# LV2 hosts see every plug-in of the bundle in /usr/lib/lv2 (and nothing from a home folder).
export HOME="$work/home"
mkdir -p "$HOME"
manifest=/usr/lib/lv2/Ondrel.lv2/manifest.ttl
plugins=$(sordi -o ntriples "$manifest" "file://$manifest" 2>/dev/null \
    | awk '$2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" && $3 == "<http://lv2plug.in/ns/lv2core#Plugin>" { print substr($1, 2, length($1) - 2) }')
[ -n "$plugins" ] || fail "no plug-in in $manifest"
for uri in $plugins; do
    LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri from /usr/lib/lv2"
    echo "lv2ls lists $uri"
done

# The project's host tests against the installed bundles.
host_tests="$build_dir/tests/hosts/ondrel_host_tests_artefacts/Release/ondrel_host_tests"
[ -x "$host_tests" ] || fail "no host tests at $host_tests (build the project first)"
ONDREL_TEST_VST3_BUNDLE=/usr/lib/vst3/Ondrel.vst3 ONDREL_TEST_LV2_DIR=/usr/lib/lv2 \
    scripts/with-display.sh "$host_tests" --gtest_brief=1 || fail "host tests against /usr/lib/lv2 and /usr/lib/vst3"

# The programs from /usr/bin.
[ "$(/usr/bin/ondrel-render --version)" = "ondrel-render $version" ] || fail "ondrel-render --version"
(cd "$work" && /usr/bin/ondrel-render --demo demo.wav >/dev/null && /usr/bin/ondrel-render demo-dry.wav again.wav >/dev/null) \
    || fail "rendering with /usr/bin/ondrel-render"
[ -s "$work/again.wav" ] || fail "no output from /usr/bin/ondrel-render"
echo "/usr/bin/ondrel-render $version renders"
scripts/with-display.sh tests/standalone/jack-check.sh /usr/bin/Ondrel "$version" || fail "/usr/bin/Ondrel on JACK"

# The man pages and the desktop files where the system looks for them.
MANPAGER=cat MANWIDTH=80 man ondrel-render 2>/dev/null | grep -q "ondrel-render - run the Ondrel clipper" || fail "man ondrel-render"
MANPAGER=cat MANWIDTH=80 man Ondrel 2>/dev/null | grep -q "Ondrel - waveshaping clipper" || fail "man Ondrel"
desktop-file-validate /usr/share/applications/*ondrel*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/*ondrel*.metainfo.xml >/dev/null || fail "appstreamcli validate"
echo "man pages, desktop entry and metainfo in place"

# Purged, nothing of it is left: no file, and no folder the machine did not have before.
$sudo apt-get purge -y -qq ondrel >/dev/null
installed=0
left=$(while IFS= read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" "$work/existing-before"; then echo "$path"; fi
done <"$work/contents")
[ -z "$left" ] || fail "left on disk after purge: $left"
echo "purged: nothing left"
