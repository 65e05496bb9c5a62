#!/usr/bin/env bash
# Builds everything and runs every test: the unit and integration suite, and
# the plug-in in a real host (Ardour, headless).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
# Under a virtual X server, so the editor window tests run too.
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)") | tee build/ctest.log
suite_total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/ctest.log | tail -n 1)

bash scripts/host-tests.sh

# The 64-bit Windows plug-in, cross-built and checked under Wine.
bash scripts/windows.sh

# Sanitizer builds of the suite (ASan+UBSan, TSan with the stress test run
# longer, LeakSanitizer lifetime cycles) and the fuzz targets for a bounded
# time each (`bash scripts/fuzz.sh 1800` runs them for half an hour).
bash scripts/sanitize.sh
bash scripts/fuzz.sh "${TESSARINE_FUZZ_SECONDS:-30}"

echo "All stages passed: test suite, Ardour, Windows under Wine, sanitizers, fuzzing."
echo "${suite_total:-0} passed, 0 failed"
