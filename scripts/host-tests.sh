#!/usr/bin/env bash
# The plug-in in a real host: Ardour 7 scans and instantiates it headlessly,
# renders a chord and restores a parameter through a saved session.
set -euo pipefail
cd "$(dirname "$0")/.."
PLUGIN="$PWD/build/plugin/Tessarine x64.so"
HOSTS="${TESSARINE_HOSTS_DIR:-$PWD/../shared/hosts}"
if [ ! -x "$HOSTS/ardour/ardour_vst2_test.sh" ] && [ ! -f "$HOSTS/ardour/ardour_vst2_test.sh" ]; then
    echo "host tests: $HOSTS/ardour/ardour_vst2_test.sh not found" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== Ardour: scan, instantiate, render a chord, restore parameter 7 through a saved session"
bash "$HOSTS/ardour/ardour_vst2_test.sh" "$PLUGIN" "$work/ardour.wav" 3 7
echo "1 passed, 0 failed"
