#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins in Release, installs them for the current user
# (~/.lv2, ~/.vst3, ~/.local) and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build

build_dir=${ONDREL_BUILD_DIR:-$root/build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TOOLS=ON
cmake --build "$build_dir" --target ondrel_installables

# The same install rules as a system install (cmake/Install.cmake), pointed at the user's folders:
# the programs, man pages, desktop entry, icons and metainfo under ~/.local (where the desktop and
# man look for a user's own), the plug-in bundles staged and moved into ~/.lv2 and ~/.vst3, which
# hosts search but which are no prefix's lib/lv2 and lib/vst3.
cmake --install "$build_dir" --component app --prefix "$HOME/.local"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --component plugins --prefix "$stage"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
move_bundles() { # FROM TO: each bundle in FROM replaces its namesake in TO
    mkdir -p "$2"
    for bundle in "$1"/*; do
        rm -rf "${2:?}/$(basename "$bundle")"
        mv "$bundle" "$2/"
    done
}
move_bundles "$stage/$(cache_value ONDREL_INSTALL_LV2DIR)" "$HOME/.lv2"
move_bundles "$stage/$(cache_value ONDREL_INSTALL_VST3DIR)" "$HOME/.vst3"

echo
echo "Installed:"
echo "  LV2         $HOME/.lv2/Ondrel.lv2"
echo "  VST3        $HOME/.vst3/Ondrel.vst3"
echo "  Standalone  $HOME/.local/bin/Ondrel (and in the desktop's menu)"
echo "  Renderer    $HOME/.local/bin/ondrel-render"
echo "  Man pages   $HOME/.local/share/man/man1 (man Ondrel, man ondrel-render)"

# Hear and see the plug-in work without a host: a test signal, dry and clipped.
demo="$build_dir/demo/ondrel-demo.wav"
mkdir -p "$(dirname "$demo")"
echo
"$HOME/.local/bin/ondrel-render" --demo "$demo" --force
echo
echo "Demo rendered: $demo (unprocessed: ${demo%.wav}-dry.wav)"
