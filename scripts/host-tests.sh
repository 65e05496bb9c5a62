#!/usr/bin/env bash
# The plug-in in a real host: Ardour 7, headless (tests/hosts/ardour/run.sh),
# scans "Tessarine x64.so" and the LV2 bundle Tessarine.lv2, instantiates
# each, renders a chord from MIDI and restores its state through a saved
# session; Debian's LV2 tools read the bundle (tests/hosts/lilv/run.sh).
#   bash scripts/host-tests.sh           the plug-in of build/ (scripts/test.sh builds it)
#   BUILD=build-x bash scripts/host-tests.sh
# Renders, parameter states and Ardour's logs go to BUILD/host-tests/.
# Prints a PASS or FAIL line per check and "N passed, M failed, K skipped";
# exits non-zero when a check failed.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PLUGIN="$BUILD/plugin/Tessarine x64.so"
BUNDLE="$BUILD/plugin/Tessarine.lv2"
for built in "$PLUGIN" "$BUNDLE/manifest.ttl"; do
    if [ ! -f "$built" ]; then
        echo "host tests: $built is missing; build first (bash scripts/test.sh)" >&2
        echo "0 passed, 1 failed, 0 skipped"
        exit 1
    fi
done

# Each case prints its checks and its own count line; the counts add up.
passed=0 failed=0 skipped=0
run_case() {  # title, log name, command...
    local title=$1 log=$BUILD/host-tests/$2.txt
    shift 2
    mkdir -p "$BUILD/host-tests"
    echo "== $title"
    "$@" 2>&1 | tee "$log" | grep -v -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$'
    local counts p f s
    counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -n 1)
    if [ -z "$counts" ]; then
        echo "FAIL $title: ended without a result"
        failed=$((failed + 1))
        return
    fi
    read -r p _ f _ s _ <<<"${counts//,/}"
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
}

run_case "Ardour 7, VST 2.4: scan, instantiate, render a chord, save and reload the session" ardour-vst2 \
    bash tests/hosts/ardour/run.sh vst2 "$PLUGIN" "$BUILD/host-tests/ardour-vst2"
run_case "Ardour 7, LV2: scan, instantiate, apply a preset, render a chord, save and reload the session" ardour-lv2 \
    env TESSARINE_HOST_NAME=Tessarine bash tests/hosts/ardour/run.sh lv2 "$BUNDLE" "$BUILD/host-tests/ardour-lv2"
run_case "Debian's LV2 tools: the bundle parses, is listed and described" lilv \
    bash tests/hosts/lilv/run.sh "$BUNDLE" "$BUILD/host-tests/lilv"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
