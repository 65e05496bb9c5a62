#!/usr/bin/env bash
# Cross-builds the 64-bit Windows plug-in ("Tessarine x64.dll") with
# mingw-w64 and checks it under Wine:
#   - the DLL file: 64-bit, the two entry names, system imports only;
#   - in a Windows console host (tools/winhost) under a fresh Wine prefix:
#     entry point, identity, resources, audio, chunks, MIDI controllers and
#     the settings file beside the DLL;
#   - the factory programs rendered under Wine against the same renders of
#     the Linux build, sample by sample.
# Prints one PASS, FAIL or SKIP line per check and "N passed, M failed,
# K skipped" at the end; exits non-zero when anything failed.
#
# Build folders: build-win-native (native build: the resource tools, and the
# Linux plug-in and host for the comparison) and build-win (the cross build).
# Environment:
#   TESSARINE_NATIVE_BUILD     a configured native build of this tree to use
#                              instead of build-win-native (scripts/test.sh
#                              passes its own)
#   TESSARINE_JOBS             parallel jobs (see scripts/common.sh)
#   TESSARINE_WINDOWS_EDITOR   OFF builds the DLL without its editor
#                              (default ON)
#   TESSARINE_NATIVE_EDITOR    the same for the native build (default ON)
#   TESSARINE_COMPARE_PROGRAMS programs compared with the Linux build ("0-37")
#   TESSARINE_COMPARE_TOLERANCE largest accepted |difference| of a sample
#                              (default 0: the two builds render bit for bit alike)
#   KEEP_WINE_DIR=1            keep the temporary Wine folder and renders
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/packages.sh
source scripts/common.sh

WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth)
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" || { count_line 0 1 0; exit 1; }

native_dir="${TESSARINE_NATIVE_BUILD:-$root/build-win-native}"
cross_dir="$root/build-win"
mkdir -p "$native_dir" "$cross_dir"
native_log="$cross_dir/windows-sh-native.log"
cross_log="$cross_dir/windows-sh.log"
windows_editor="${TESSARINE_WINDOWS_EDITOR:-ON}"
native_editor="${TESSARINE_NATIVE_EDITOR:-ON}"
programs="${TESSARINE_COMPARE_PROGRAMS:-0-37}"
tolerance="${TESSARINE_COMPARE_TOLERANCE:-0}"
jobs=$JOBS

passed=0
failed=0
skipped=0
pass() {
    echo "PASS $1"
    passed=$((passed + 1))
}
fail() {
    echo "FAIL $1: $2"
    failed=$((failed + 1))
}
skip() {
    echo "SKIP $1: $2"
    skipped=$((skipped + 1))
}
finish() {
    count_line "$passed" "$failed" "$skipped"
    [ "$failed" -eq 0 ]
    exit
}
# Counts the PASS and FAIL lines of a check program's output (a file).
count_lines() {
    cat "$1"
    passed=$((passed + $(grep -c '^PASS ' "$1")))
    failed=$((failed + $(grep -c '^FAIL ' "$1")))
}

# ---- builds ----
echo "== native build (resource tools, Linux plug-in and host) in $native_dir"
configure_native() {  # a build given from outside keeps its own settings
    [ -n "${TESSARINE_NATIVE_BUILD:-}" ] && return 0
    cmake -S . -B "$native_dir" -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF -DTESSARINE_EDITOR="$native_editor"
}
if configure_native >"$native_log" 2>&1 &&
    cmake --build "$native_dir" -j"$jobs" --target tessarine_plugin tessarine-host >>"$native_log" 2>&1; then
    pass "native build"
    native_ok=1
else
    tail -n 30 "$native_log"
    fail "native build" "see $native_log (the Windows checks still run; the comparison does not)"
    native_ok=0
fi

echo "== cross build in $cross_dir"
if cmake -S . -B "$cross_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTESSARINE_HOST_TOOLS_DIR="$native_dir" -DTESSARINE_EDITOR="$windows_editor" >"$cross_log" 2>&1 &&
    cmake --build "$cross_dir" -j"$jobs" >>"$cross_log" 2>&1; then
    pass "cross build of Tessarine x64.dll and tessarine-winhost.exe"
else
    tail -n 30 "$cross_log"
    fail "cross build" "see $cross_log"
    finish
fi
warnings=$(grep -c "warning:" "$cross_log")
if [ "$warnings" -eq 0 ]; then
    pass "no compiler warnings in the cross build"
else
    grep "warning:" "$cross_log" | head -n 10
    fail "no compiler warnings in the cross build" "$warnings warnings, see $cross_log"
fi
dll="$cross_dir/plugin/Tessarine x64.dll"
winhost="$cross_dir/tools/winhost/tessarine-winhost.exe"
so="$native_dir/plugin/Tessarine x64.so"
linux_host="$native_dir/tools/host/tessarine-host"

# ---- the file itself ----
echo "== the DLL file"
bash tests/windows/check_pe.sh "$dll" >"$cross_dir/pe-checks.txt" 2>&1
count_lines "$cross_dir/pe-checks.txt"

# ---- under Wine ----
work=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-windows.XXXXXX")
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; fi
    if [ "${KEEP_WINE_DIR:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Windows want a display; a private X server serves every Wine process here.
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    if [ -s "$work/display" ]; then export DISPLAY=":$(cat "$work/display")"; fi
fi

echo "== Wine prefix in $WINEPREFIX"
if "$wine" wineboot --init >"$work/wineboot.log" 2>&1; then
    "$wineserver" -w
    pass "fresh Wine prefix"
else
    cat "$work/wineboot.log"
    fail "fresh Wine prefix" "wineboot --init failed"
    finish
fi
# The plug-in in a folder of its own: its settings file appears beside it.
mkdir -p "$work/plugin" "$work/renders"
cp "$dll" "$work/plugin/"
cp "$winhost" "$work/"

# What the DLL must carry: the images the native tools made, and an editor
# unless the cross build left it out.
png_count=$(grep -o 'PNG|[0-9]*|' "$native_dir/resources/ResourceList.cmake" | wc -l)
editor_option=""
if [ -z "$(find "$cross_dir" -name 'EditorFactory.cpp.obj' -print -quit)" ]; then editor_option="--no-editor"; fi

echo "== checks in the Windows host (editor: $([ -n "$editor_option" ] && echo "left out" || echo built), $png_count images)"
(cd "$work" && "$wine" tessarine-winhost.exe check 'plugin\Tessarine x64.dll' --png "$png_count" $editor_option) \
    >"$work/checks.txt" 2>&1
status=$?
"$wineserver" -w
count_lines "$work/checks.txt"
if [ "$status" -ne 0 ] && ! grep -q '^FAIL ' "$work/checks.txt"; then
    fail "Windows host" "ended with status $status without a verdict"
fi

# ---- the same programs under Wine and on Linux ----
# The two builds compute the same thing with the same floating-point settings
# (SSE, flush-to-zero, no contraction), and the engine's per-block powers,
# sines and cosines come from its own functions built from basic arithmetic
# rather than from the platforms' C libraries (whose last bits differ), so
# the renders are expected to be identical bit for bit.
if [ "$native_ok" = 1 ]; then
    echo "== programs $programs under Wine against the Linux build"
    first=${programs%-*}
    last=${programs#*-}
    cp "$so" "$work/renders/"
    "$linux_host" chunk "$work/renders/Tessarine x64.so" "$work/renders/linux-bank.bin" >/dev/null 2>&1
    (cd "$work" && "$wine" tessarine-winhost.exe chunk 'plugin\Tessarine x64.dll' 'renders\windows-bank.bin') \
        >"$work/chunk.txt" 2>&1
    "$wineserver" -w
    if cmp -s "$work/renders/linux-bank.bin" "$work/renders/windows-bank.bin"; then
        pass "both builds carry the same factory bank"
        (cd "$work" && "$wine" tessarine-winhost.exe render 'plugin\Tessarine x64.dll' 'renders\windows-' "$first" "$last") \
            >"$work/render.txt" 2>&1 || fail "renders under Wine" "$(cat "$work/render.txt")"
        for p in $(seq "$first" "$last"); do
            "$linux_host" render "$work/renders/Tessarine x64.so" "$work/renders/linux-$p.wav" --program "$p" \
                --note 69:100:1 --tail 0.5 --block 512 --quiet || fail "Linux render of program $p" "failed"
        done
        (cd "$work" && "$wine" tessarine-winhost.exe compare-programs 'renders\windows-' 'renders\linux-' \
            "$first" "$last" --tolerance "$tolerance") >"$work/compare.txt" 2>&1
        "$wineserver" -w
        count_lines "$work/compare.txt"
        compared=$(grep -c '^PASS \|^FAIL ' "$work/compare.txt")
        [ "$compared" -eq $((last - first + 1)) ] || fail "comparison" "$compared of $((last - first + 1)) programs compared"
    else
        fail "both builds carry the same factory bank" \
            "the bank chunks differ (a patch changed between the two builds?); run again"
    fi
fi

# ---- the editor under Wine: window, drawing, gestures, reopening ----
if [ -n "$(find "$cross_dir" -name 'EditorFactory.cpp.obj' -print -quit)" ]; then
    echo "== editor under Wine"
    bash tools/wineditor/run.sh "$cross_dir" "$cross_dir/wineditor" \
        >"$work/wineditor.txt" 2>&1
    count_lines "$work/wineditor.txt"
    grep -q '^PASS \|^FAIL ' "$work/wineditor.txt" || fail "editor checks under Wine" "the check program did not run"
else
    skip "editor checks under Wine" "the cross build leaves the editor out (TESSARINE_WINDOWS_EDITOR=OFF)"
fi

finish
