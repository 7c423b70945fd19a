#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins in Release, installs them for the current user
# (~/.lv2, ~/.vst3, ~/.local/bin) and renders the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build

build_dir=${ONDREL_BUILD_DIR:-$root/build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDREL_BUILD_TOOLS=ON
cmake --build "$build_dir" --target Ondrel_LV2 Ondrel_VST3 Ondrel_Standalone ondrel-render

artefacts="$build_dir/Ondrel_artefacts/Release"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.local/bin"
rm -rf "$HOME/.lv2/Ondrel.lv2" "$HOME/.vst3/Ondrel.vst3"
cp -r "$build_dir/lv2/Ondrel.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/Ondrel.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/Standalone/Ondrel" "$HOME/.local/bin/Ondrel"
install -m 755 "$build_dir/tools/render/ondrel-render" "$HOME/.local/bin/ondrel-render"

echo
echo "Installed:"
echo "  LV2         $HOME/.lv2/Ondrel.lv2"
echo "  VST3        $HOME/.vst3/Ondrel.vst3"
echo "  Standalone  $HOME/.local/bin/Ondrel"
echo "  Renderer    $HOME/.local/bin/ondrel-render"

# Hear and see the plug-in work without a host: a test signal, dry and clipped.
demo="$build_dir/demo/ondrel-demo.wav"
mkdir -p "$(dirname "$demo")"
echo
"$HOME/.local/bin/ondrel-render" --demo "$demo" --force
echo
echo "Demo rendered: $demo (unprocessed: ${demo%.wav}-dry.wav)"
