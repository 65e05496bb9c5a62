#!/usr/bin/env bash
# Main job: builds the plug-in and renders music through it.
#   bash scripts/demo.sh            results in out/
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/common.sh
ensure_packages "${BUILD_PACKAGES[@]}" sox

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
bash scripts/tour.sh
