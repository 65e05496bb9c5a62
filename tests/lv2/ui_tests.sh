#!/usr/bin/env bash
# The LV2 UI tests on an X server of their own: they read pictures back from
# their windows, which windows of other tests on a shared server could cover.
#   ui_tests.sh TEST_BINARY
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
    echo "skipped: no Xvfb"
    exit 0
fi
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:"
    cat "$work/xvfb.log"
    exit 1
fi
DISPLAY=":$(cat "$work/display")" "$1"
