#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-ins in Release, installs the VST3
# bundles into ~/.vst3, the LV2 bundles into ~/.lv2 (the station and its MIDI
# edition) and the stand-alone app
# lumiro-station into ~/.local/bin (with a menu entry), and renders the
# built-in demo through the whole station with lumiro-render: a sung phrase,
# looped after two bars, with pitch correction and, from the loop on, the
# sub-octave.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_TOOLS=ON
cmake --build build/release -j"$jobs"

install_bundle() {
    local bundle=$1 folder=$2
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -r "$bundle" "$folder/"
    echo "Installed $folder/$(basename "$bundle")"
}
for plugin in LumiroLooperStation LumiroLooperStationMidi; do
    artefacts=build/release/${plugin}_artefacts/Release
    install_bundle "$(find "$artefacts/VST3" -maxdepth 1 -name '*.vst3' -type d)" "$HOME/.vst3"
    install_bundle "$(find "$artefacts/LV2" -maxdepth 1 -name '*.lv2' -type d)" "$HOME/.lv2"
done

# The stand-alone app, its menu entry and its icon, under ~/.local.
cmake --install build/release --component station --prefix "$HOME/.local" >/dev/null
echo "Installed $HOME/.local/bin/lumiro-station (menu entry: Lumiro Station)"

mkdir -p out
build/release/tools/lumiro-render/lumiro-render \
    -o out/lumiro-demo.wav --plot out/lumiro-demo.png \
    --seconds 8 --tail 4 --set atOn=on --set loopSync=on \
    --at 0 rec --at 4 rec --at 4 octOn=on
echo "Demo written to $PWD/out/lumiro-demo.wav (waveforms in out/lumiro-demo.png)"
echo "Once the Debian package is installed, remove these copies from your home folder, or hosts"
echo "load them in its place: see the README's \"A Debian package\"."
