#!/usr/bin/env bash
# Checks of the install rules (cmake/Install.cmake) on a built tree, and of the one version.
#
#   install-check.sh layout  BUILD_DIR APP_ID
#       cmake --install into a staging folder (DESTDIR) for two prefixes and for each component
#       alone: every file in its place, nothing else, the programs executable; the desktop
#       entry, the AppStream metainfo and the man pages pass their validators.
#   install-check.sh version BUILD_DIR SOURCE_DIR VERSION LV2_URI
#       the tools' --version, the LV2 Turtle, the metainfo, the man pages and the Debian
#       changelog all give the version of project(); the metainfo and the man pages the day of
#       the changelog's entry.
#   install-check.sh manual  BUILD_DIR
#       ondrel-render's man page, written by hand, lists what its --help prints from the code:
#       the same long options, parameters (ID, name, range, default), presets and exit codes.
set -euo pipefail

mode=${1:?mode}
build=${2:?build dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_into() { # DESTDIR PREFIX [COMPONENT]
    local args=(--prefix "$2")
    [ -n "${3:-}" ] && args+=(--component "$3")
    DESTDIR="$1" cmake --install "$build" "${args[@]}" >/dev/null
}

layout() {
    local id=${1:?app id}
    # What each component installs, relative to the prefix (bundles by their top folder).
    local plugins="lib/lv2/Ondrel.lv2/manifest.ttl
lib/vst3/Ondrel.vst3/Contents/$(uname -m)-linux/Ondrel.so"
    local app="bin/Ondrel
bin/ondrel-render
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/Ondrel.1
share/man/man1/ondrel-render.1"
    for size in 16 24 32 48 64 128 256; do
        app+=$'\n'"share/icons/hicolor/${size}x${size}/apps/$id.png"
    done

    # Each case: prefix, component ("" for all), files that must be there, top folders that
    # may be there.
    local cases=(
        "/usr||$plugins"$'\n'"$app|lib bin share"
        "/opt/ondrel||$plugins"$'\n'"$app|lib bin share"
        "/usr|plugins|$plugins|lib"
        "/usr|app|$app|bin share"
    )
    local entry prefix component files tops n=0
    for entry in "${cases[@]}"; do
        IFS='|' read -r prefix component files tops <<<"$(tr '\n' '\001' <<<"$entry")"
        files=$(tr '\001' '\n' <<<"$files")
        tops=$(tr -d '\001' <<<"$tops")
        local stage="$work/stage$((n++))"
        install_into "$stage" "$prefix" "$component"
        local what="prefix $prefix, component ${component:-all}"
        [ -d "$stage$prefix" ] || fail "$what: nothing under the prefix"
        while IFS= read -r f; do
            [ -f "$stage$prefix/$f" ] || fail "$what: $f is missing"
        done <<<"$files"
        # Nothing outside the prefix, and only the expected top folders in it.
        local outside
        outside=$(cd "$stage" && find . -mindepth 1 -type f | grep -v "^\.$prefix/" || true)
        [ -z "$outside" ] || fail "$what: files outside the prefix: $outside"
        for top in "$stage$prefix"/*; do
            grep -qw "$(basename "$top")" <<<"$tops" || fail "$what: unexpected folder $(basename "$top")"
        done
        for program in bin/Ondrel bin/ondrel-render; do
            if grep -qx "$program" <<<"$files"; then
                [ -x "$stage$prefix/$program" ] || fail "$what: $program is not executable"
            fi
        done
    done

    local usr="$work/stage0/usr"
    desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
    appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
    for page in "$usr"/share/man/man1/*.1; do
        local warnings
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
    done
    echo "install layout: 4 cases, validators pass"
}

version() {
    local source=${1:?source dir} version=${2:?version} uri=${3:?lv2 uri}
    local stage="$work/stage"
    install_into "$stage" /usr
    local usr="$stage/usr" IFS_saved=$IFS
    IFS=. read -r major minor micro <<<"$version"
    IFS=$IFS_saved

    [ "$("$usr/bin/ondrel-render" --version)" = "ondrel-render $version" ] || fail "ondrel-render --version"
    local snapshot="$build/tools/snapshot/ondrel-snapshot"
    if [ -x "$snapshot" ]; then
        [ "$("$snapshot" --version)" = "ondrel-snapshot $version" ] || fail "ondrel-snapshot --version"
    fi
    # LV2 versions a plug-in by minor and micro number; the major one is part of the URI.
    local triples
    triples=$(for ttl in "$usr"/lib/lv2/*/*.ttl; do sordi -o ntriples "$ttl" "file://$ttl" 2>/dev/null; done)
    grep -qF "<$uri> <http://lv2plug.in/ns/lv2core#minorVersion> \"$minor\"" <<<"$triples" || fail "LV2 minorVersion is not $minor"
    grep -qF "<$uri> <http://lv2plug.in/ns/lv2core#microVersion> \"$micro\"" <<<"$triples" || fail "LV2 microVersion is not $micro"
    grep -q "<release version=\"$version\"" "$usr"/share/metainfo/*.metainfo.xml || fail "metainfo release"
    for page in "$usr"/share/man/man1/*.1; do
        grep -q "^\.TH .* \"Ondrel $version\"" "$page" || fail "$(basename "$page") names another version"
    done
    local debian
    debian=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
    [ "${debian%%-*}" = "$version" ] || fail "debian/changelog is at $debian, the project at $version"
    # The release date (ONDREL_RELEASE_DATE) is the day of the changelog's entry, as written there.
    local day
    day=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Date | awk '{ print $2, $3, $4 }')
    day=$(LC_ALL=C date -d "$day" +%F)
    grep -q "<release version=\"$version\" date=\"$day\"" "$usr"/share/metainfo/*.metainfo.xml \
        || fail "the release date is not $day, the day of the debian/changelog entry"
    for page in "$usr"/share/man/man1/*.1; do
        grep -q "^\.TH [^ ]* 1 $day " "$page" || fail "$(basename "$page") is not dated $day, the day of the debian/changelog entry"
    done
    echo "version $version of $day: tools, LV2, metainfo, man pages, Debian changelog"
}

manual() {
    local stage="$work/stage"
    install_into "$stage" /usr
    local help page
    help=$("$stage/usr/bin/ondrel-render" --help)
    # The page's text with its escaped dashes and fixed spaces plain.
    page=$(sed -e 's/\\-/-/g' -e 's/\\~/ /g' "$stage/usr/share/man/man1/ondrel-render.1")

    same() { # WHAT FROM-HELP FROM-PAGE
        [ -n "$2" ] || fail "$1: none found in --help"
        local difference
        difference=$(diff <(echo "$2") <(echo "$3")) || fail "$1 of the man page (>) and of --help (<) differ:"$'\n'"$difference"
    }
    same "long options" "$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" \
        "$(grep -oE -- '--[a-z][a-z-]*' <<<"$page" | sort -u)"
    # --help: columns two or more spaces apart, "default X" last; the page: a tab-separated table.
    same "parameters" \
        "$(sed -n '/^Parameters/,/^$/{/^  /p}' <<<"$help" | sed -E 's/^ +//; s/ {2,}/|/g; s/\|default /|/')" \
        "$(sed -n '/^\.SS Parameters/,/^\.TE/p' <<<"$page" | sed '1,4d;$d' | tr '\t' '|')"
    same "presets" "$(sed -n '/^Factory presets/,/^$/{s/^  "\([^"]*\)".*/\1/p}' <<<"$help")" \
        "$(sed -n '/^\.BI --preset/,/^\.TP/{s/^\.BR "\([^"]*\)" [,.]$/\1/p}' <<<"$page")"
    same "exit codes" "$(sed -n '/^Exit codes/,/^$/{s/^ *\([0-9][0-9]*\)  .*/\1/p}' <<<"$help")" \
        "$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' <<<"$page" | sed -n '/^\.TP/{n;s/^\.B \([0-9][0-9]*\)$/\1/p}')"
    echo "ondrel-render's man page: the options, parameters, presets and exit codes of --help"
}

case "$mode" in
    layout) layout "${@:3}" ;;
    version) version "${@:3}" ;;
    manual) manual ;;
    *) fail "unknown mode $mode" ;;
esac
