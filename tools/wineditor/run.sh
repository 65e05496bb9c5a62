#!/usr/bin/env bash
# Runs tessarine-wineditor on the cross-built plug-in under Wine, in a fresh
# Wine prefix and a private X server:
#   tools/wineditor/run.sh CROSS_BUILD_DIR [OUT_DIR] [tool options...]
# CROSS_BUILD_DIR is a mingw-w64 build of this tree (its plugin/ holds
# "Tessarine x64.dll"). The program comes from that build when it made one,
# else it is built on its own in CROSS_BUILD_DIR/wineditor-tool. It runs
# three times: the editor at 100 % (with the tool options given), at 200 %
# (a zoom in the settings file beside the DLL, and back to 100 % from the
# editor's menu), and with no zoom saved on a display of 144 dots per inch
# (the editor opens at 150 %). The pictures (editor.png, editor-screen.png,
# editor-readout.png, editor-menu.png, editor-cable.png, editor-zoom200.png,
# editor-zoom200-menu.png, editor-zoom150.png) go to OUT_DIR (default
# CROSS_BUILD_DIR/wineditor). Prints the program's PASS and FAIL lines; the
# exit status is the number of failures (non-zero also when a run did not
# finish).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 CROSS_BUILD_DIR [OUT_DIR] [tool options...]" >&2; exit 2; }
cross="$(cd "$1" && pwd)" || exit 2
shift
out="${1:-$cross/wineditor}"
[ $# -ge 1 ] && shift
mkdir -p "$out"
out="$(cd "$out" && pwd)"

dll="$cross/plugin/Tessarine x64.dll"
[ -f "$dll" ] || { echo "no $dll" >&2; exit 2; }
exe="$cross/tools/wineditor/tessarine-wineditor.exe"
if [ ! -f "$exe" ]; then
    tool_dir="$cross/wineditor-tool"
    cmake -S "$here" -B "$tool_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$out/build.log" 2>&1 &&
        cmake --build "$tool_dir" >>"$out/build.log" 2>&1 || { tail -n 20 "$out/build.log"; exit 2; }
    exe="$tool_dir/tools/wineditor/tessarine-wineditor.exe"
fi

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
work=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-wineditor.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
mkdir -p "$work/plugin"
cp "$dll" "$work/plugin/"
cp "$exe" "$work/"

# The editor's window must fit on the screen for the BitBlt capture (at
# 200 % it is 1710 x 1100).
screen="-screen 0 1920x1200x24"
xvfb-run -a -s "$screen" "$wine" wineboot --init >"$work/wineboot.log" 2>&1
"$wineserver" -w
# One run of the program: its PASS and FAIL lines; the status it ended with
# goes to the total.
total=0
run() {
    (cd "$work" && xvfb-run -a -s "$screen" "$wine" tessarine-wineditor.exe 'plugin\Tessarine x64.dll' editor.png "$@") \
        >"$work/result.txt" 2>&1
    local status=$?
    "$wineserver" -w
    # The Windows program's lines end in CR LF.
    tr -d '\r' <"$work/result.txt" >"$work/lines.txt"
    grep -E '^(PASS|FAIL) |failed$' "$work/lines.txt"
    if ! grep -q 'failed$' "$work/lines.txt"; then
        echo "FAIL tessarine-wineditor $* did not finish (status $status):"
        tail -n 20 "$work/lines.txt"
        [ "$status" -ne 0 ] || status=1
    fi
    total=$((total + status))
}
run "$@"
run --zoom 200
# A display of 144 dots per inch (150 %), for a host that scales by itself.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >"$work/reg.log" 2>&1
"$wineserver" -w
run --dpi 144
cp "$work"/editor*.png "$out/" 2>/dev/null
exit "$total"
