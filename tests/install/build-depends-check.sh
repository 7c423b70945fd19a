#!/usr/bin/env bash
# The build's packages are listed twice, in debian/control (Build-Depends, for the package
# build) and in scripts/deps.sh (what a build from the checkout installs): they must agree.
# Every Build-Depends but debhelper-compat is in the groups build and package of deps.sh, and
# every package of its group build is a Build-Depends, but for build-essential (which every
# Debian build has) and git (build-deb.sh copies the checkout with it; the build does not use it).
#
#   build-depends-check.sh SOURCE_DIR
set -euo pipefail
source=${1:?source dir}

# The names of the Build-Depends field (continued on indented lines), without versions.
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$source/debian/control" \
    | sed -e '/^[^ ]/{/^Build-Depends:/!d}' -e 's/^Build-Depends://' \
    | tr ',' '\n' | sed -e 's/(.*)//' -e 's/\[.*\]//' -e 's/[[:space:]]//g' | sed '/^$/d' | sort -u)
[ -n "$build_depends" ] || { echo "FAIL: no Build-Depends in debian/control" >&2; exit 1; }

deps_build=$("$source/scripts/deps.sh" --list build | sort -u)
deps_all=$("$source/scripts/deps.sh" --list build package | sort -u)

status=0
missing=$(comm -23 <(grep -vx 'debhelper-compat' <<<"$build_depends") <(echo "$deps_all"))
[ -z "$missing" ] || { echo "FAIL: in debian/control's Build-Depends, not in scripts/deps.sh build package:" $missing >&2; status=1; }
missing=$(comm -13 <(echo "$build_depends") <(grep -vxE 'build-essential|git' <<<"$deps_build"))
[ -z "$missing" ] || { echo "FAIL: in scripts/deps.sh build, not in debian/control's Build-Depends:" $missing >&2; status=1; }
[ "$status" = 0 ] && echo "Build-Depends and scripts/deps.sh agree: $(wc -l <<<"$build_depends") packages"
exit "$status"
