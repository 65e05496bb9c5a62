#!/usr/bin/env bash
# Main job: builds the plug-in and renders music through it, in its VST 2.4
# and its LV2 build.
#   bash scripts/demo.sh            results in out/
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/common.sh
ensure_packages "${BUILD_PACKAGES[@]}" sox liblilv-dev

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF >/dev/null
cmake --build build -j"$JOBS"
PLUGIN="build/plugin/Tessarine x64.so"
HOST=build/tools/host/tessarine-host
mkdir -p out

"$HOST" info "$PLUGIN" > out/info.txt
head -n 20 out/info.txt
echo "(full listing of parameters and programs in out/info.txt)"

"$HOST" make-demo-midi out/phrase.mid
"$HOST" render "$PLUGIN" out/1-osc-basic.wav --midi out/phrase.mid --program 0
echo "Wrote out/1-osc-basic.wav"
# The same phrase through the LV2 bundle, as an LV2 host plays it (preset 1
# is program 0): the same samples.
build/tools/lv2host/tessarine-lv2-render build/plugin/Tessarine.lv2 out/1-osc-basic-lv2.wav \
    --midi out/phrase.mid --preset 1 --rate 44100
difference=$(sox -m -v 1 out/1-osc-basic.wav -v -1 out/1-osc-basic-lv2.wav -n stat 2>&1 |
    awk '/^Maximum amplitude/ { print $3 }')
echo "Wrote out/1-osc-basic-lv2.wav (largest difference from the VST render: $difference)"
bash scripts/tour.sh
